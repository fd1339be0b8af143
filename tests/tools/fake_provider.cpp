// SPDX-License-Identifier: Apache-2.0
// fake_provider SCRIPT: a scripted provider for the simulator's tests. It
// connects to 127.0.0.1:$CP_PORT and runs SCRIPT, one step a line:
//   send LINE      writes LINE and a line feed
//   expect LINE    reads one line; ends with 1 unless it equals LINE
//   recv           reads one line, whatever it is
//   eof            waits until the agent closes; ends with 1 if a line comes
//   sleep MS       pauses
//   exit N         ends with N
// It ends with 0 after the last step, and with 1 when the agent goes away
// before an "expect" or "recv".
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

#include "platform/environment.h"
#include "platform/tcp_client.h"

using namespace cpci;

namespace {

int fail(const std::string& why) {
  std::fprintf(stderr, "fake_provider: %s\n", why.c_str());
  return 1;
}

// One line from the agent, without its line feed; false at the close.
bool receiveLine(int handle, std::string* pending, std::string* line) {
  for (;;) {
    size_t end = pending->find('\n');
    if (end != std::string::npos) {
      line->assign(*pending, 0, end);
      pending->erase(0, end + 1);
      return true;
    }
    char chunk[4096];
    long count = platform::tcpReceive(handle, chunk, sizeof chunk);
    if (count <= 0) return false;
    pending->append(chunk, static_cast<size_t>(count));
  }
}

bool sendLine(int handle, const std::string& text) {
  std::string line = text + "\n";
  return platform::tcpSend(handle, line.data(), line.size()) == static_cast<long>(line.size());
}

}  // namespace

int main(int argc, char** argv) {
  const char* port = platform::environmentValue("CP_PORT");
  if (argc != 2 || port == nullptr) return fail("usage: CP_PORT=N fake_provider SCRIPT");
  FILE* script = std::fopen(argv[1], "r");
  if (script == nullptr) return fail(std::string("cannot read ") + argv[1]);
  if (platform::tcpStartup() != 0) return fail("cannot use sockets");
  int handle = platform::tcpOpenSocket();
  if (handle < 0 || !platform::tcpConnect(handle, platform::makeIpv4Address("127.0.0.1", std::atoi(port)))) {
    return fail("cannot connect");
  }
  std::string pending;
  std::string received;
  char step[8192];
  while (std::fgets(step, sizeof step, script) != nullptr) {
    std::string text(step);
    if (!text.empty() && text.back() == '\n') text.pop_back();
    std::string verb = text.substr(0, text.find(' '));
    std::string rest = text.size() > verb.size() ? text.substr(verb.size() + 1) : "";
    if (verb == "send" && !sendLine(handle, rest)) return fail("send failed");
    if (verb == "recv" && !receiveLine(handle, &pending, &received)) return fail("agent closed before recv");
    if (verb == "expect") {
      if (!receiveLine(handle, &pending, &received)) return fail("agent closed before expect");
      if (received != rest) return fail("expected '" + rest + "', got '" + received + "'");
    }
    if (verb == "eof" && receiveLine(handle, &pending, &received)) return fail("a line instead of the close: " + received);
    if (verb == "sleep") std::this_thread::sleep_for(std::chrono::milliseconds(std::atol(rest.c_str())));
    if (verb == "exit") return std::atoi(rest.c_str());
  }
  return 0;
}
