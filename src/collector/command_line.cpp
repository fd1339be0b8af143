// SPDX-License-Identifier: Apache-2.0
// kv_client started by a person, with an argument: the setup check, the
// version or the usage. The agent starts the collector without arguments,
// and then kv_client::main serves it.
#include <cstdio>
#include <cstring>

#include "collector/kv_client.h"
#include "collector/setup_check.h"

namespace kv_client {

namespace {

constexpr int kWrongUse = 2;

constexpr const char* kUsage =
    "usage: kv_client [--check | --version | --help]\n"
    "\n"
    "The host monitoring agent starts kv_client without arguments, with CP_PORT\n"
    "set to its port; the collector then serves the attribute groups Epoch,\n"
    "Epoch_All and Packet_References until the agent shuts it down.\n"
    "\n"
    "  --check    report, one line per item, what the collector would use (its\n"
    "             variables, scripts, registry value and cache folder), whether it\n"
    "             can, and what to fix; connects to nothing and runs no script.\n"
    "             Exit 0 when every group could be served, 1 otherwise\n"
    "  --version  print the version\n"
    "  --help     print this text\n"
    "\n"
    "See kv_client(1).\n";

}  // namespace

int runCommandLine(int argc, char** argv) {
  const char* argument = argc == 2 ? argv[1] : "";
  if (std::strcmp(argument, "--check") == 0) return checkSetup();
  if (std::strcmp(argument, "--version") == 0) {
    std::printf("kv_client %s\n", KV_VERSION);
    return 0;
  }
  if (std::strcmp(argument, "--help") == 0) {
    std::fputs(kUsage, stdout);
    return 0;
  }
  std::fputs(kUsage, stderr);
  return kWrongUse;
}

}  // namespace kv_client
