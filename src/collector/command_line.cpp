// SPDX-License-Identifier: Apache-2.0
// kv_client started by a person, with an argument: the setup check, the
// version or the usage. The agent starts the collector without arguments,
// and then kv_client::main serves it. Wrong use is told in one line that
// names the argument, as other command-line tools do, and ends with 2.
#include <cstdio>
#include <cstring>

#include "collector/kv_client.h"
#include "collector/setup_check.h"
#include "platform/trace_format.h"

namespace kv_client {

namespace {

constexpr int kFailed = 1;
constexpr int kWrongUse = 2;

constexpr const char* kUsage =
    "usage: kv_client [--check | --version | --help]\n"
    "\n"
    "The host monitoring agent starts kv_client without arguments, with CP_PORT\n"
    "set to its port; the collector then serves the attribute groups Epoch,\n"
    "Epoch_All and Packet_References until the agent shuts it down.\n"
    "\n"
    "  --check       report, one line per item, what the collector would use (its\n"
    "                variables, scripts, registry value and cache folder), whether\n"
    "                it can, and what to fix; connects to nothing and runs no\n"
    "                script. Exit 0 when every group could be served, 1 otherwise\n"
    "  -V, --version print the version\n"
    "  -h, --help    print this text\n"
    "\n"
    "See kv_client(1).\n";

bool is(const char* argument, const char* shortName, const char* longName) {
  return std::strcmp(argument, longName) == 0 || (shortName != nullptr && std::strcmp(argument, shortName) == 0);
}

// Standard output has taken everything written to it; otherwise says so on
// standard error (a full disk, a closed pipe).
bool outputWritten() {
  if (std::fflush(stdout) == 0 && !std::ferror(stdout)) return true;
  std::fputs("kv_client: cannot write to standard output\n", stderr);
  return false;
}

// "kv_client: <what> '<argument>'" and the hint, on standard error; the
// argument cut short and shown as the trace would show it, so that it
// cannot break the line.
int wrongUse(const char* what, const char* argument) {
  char cut[64];
  bool longer = std::snprintf(cut, sizeof cut, "%s", argument) >= static_cast<int>(sizeof cut);
  char shown[4 * sizeof cut];
  shown[trace_format::escapeRecordText(cut, shown)] = '\0';
  std::fprintf(stderr, "kv_client: %s '%s%s'\nTry 'kv_client --help'.\n", what, shown, longer ? "..." : "");
  return kWrongUse;
}

}  // namespace

int runCommandLine(int argc, char** argv) {
  const char* argument = argv[1];
  if (argc > 2) return wrongUse("unexpected argument", argv[2]);
  if (is(argument, nullptr, "--check")) {
    int result = checkSetup();
    return outputWritten() ? result : kFailed;
  }
  if (is(argument, "-V", "--version")) {
    std::printf("kv_client %s\n", KV_VERSION);
  } else if (is(argument, "-h", "--help")) {
    std::fputs(kUsage, stdout);
  } else {
    return wrongUse(argument[0] == '-' ? "unrecognized option" : "unexpected argument", argument);
  }
  return outputWritten() ? 0 : kFailed;
}

}  // namespace kv_client
