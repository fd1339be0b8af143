// SPDX-License-Identifier: Apache-2.0
// A tiny agent on loopback for the package test: it starts the provider
// given as its argument with CP_PORT set to a TestAgent's port, and plays one
// short session with it: registration, two data requests, a task request and
// shutdown. Every read and wait is bounded; the exit code is 0 when the
// provider said exactly what it should and ended with 0.
#include <cstdio>
#include <string>

#include "agent_side/child_process.h"
#include "support/test_agent.h"

namespace {

const int kWaitMilliseconds = 20000;

bool fail(const std::string& what) {
  std::fprintf(stderr, "loopback_agent: %s\n", what.c_str());
  return false;
}

bool expectLine(TestAgent& agent, const std::string& expected) {
  std::string line;
  if (!agent.readLine(&line, kWaitMilliseconds)) return fail("no line from the provider in time");
  if (line != expected) return fail("expected\n  " + expected + "\ngot\n  " + line);
  return true;
}

bool sendLine(TestAgent& agent, const std::string& line) {
  return agent.sendLine(line) || fail("cannot send " + line);
}

std::string dataResponse(const char* id) {
  return std::string("<dataResponse id=\"") + id +
         "\"><attrGroup name=\"Example_Status\">"
         "<in><al><a v=\"lab\"/><a v=\"disk\"/><a v=\"ok\"/></al></in>"
         "<in><al><a v=\"lab\"/><a v=\"network\"/><a v=\"degraded\"/></al></in>"
         "</attrGroup></dataResponse>";
}

bool playSession(TestAgent& agent) {
  std::string registration;
  if (!agent.readLine(&registration, kWaitMilliseconds)) return fail("no registration in time");
  if (registration.rfind("<cpciRegister ver=\"", 0) != 0 ||
      registration.find("<attrGroup name=\"Example_Status\" ver=\"1\"/>") == std::string::npos) {
    return fail("unexpected registration: " + registration);
  }
  return sendLine(agent, "<dataRequest id=\"r1\"><attrGroup name=\"Example_Status\"/></dataRequest>") &&
         expectLine(agent, dataResponse("r1")) &&
         expectLine(agent,
                    "<pureEvent><attrGroup name=\"Example_Status\"><in><al><a v=\"lab\"/><a v=\"provider\"/>"
                    "<a v=\"started\"/></al></in></attrGroup></pureEvent>") &&
         sendLine(agent, "<taskRequest id=\"t1\"><task command=\"ping\"/></taskRequest>") &&
         expectLine(agent, "<taskResponse id=\"t1\" rc=\"0\"/>") &&
         sendLine(agent, "<dataRequest id=\"r2\"><attrGroup name=\"Example_Status\"/></dataRequest>") &&
         expectLine(agent, dataResponse("r2")) && sendLine(agent, "<shutdown/>");
}

// The provider's exit code, or -1 when it did not end in time (it is then
// killed) or did not exit normally.
int waitForExit(ChildProcess& provider) {
  if (!provider.waitFor(kWaitMilliseconds)) {
    provider.kill();
    return -1;
  }
  return provider.endingSignal() == 0 ? provider.exitCode() : -1;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    fail("usage: loopback_agent <provider>");
    return 2;
  }
  TestAgent agent;
  if (!agent.listening()) {
    fail("cannot listen on loopback");
    return 1;
  }
  ChildProcess provider;
  std::string error;
  if (!provider.start({argv[1]}, environmentWith({{"CP_PORT", std::to_string(agent.port())}, {"EXAMPLE_SITE", "lab"}}),
                      ChildOptions(), &error)) {
    fail("cannot start the provider: " + error);
    return 1;
  }
  bool played = agent.accept(kWaitMilliseconds) ? playSession(agent) : fail("the provider did not connect in time");
  if (!played) provider.kill();
  int exitCode = waitForExit(provider);
  if (played && exitCode != 0) fail("the provider ended with " + std::to_string(exitCode));
  return played && exitCode == 0 ? 0 : 1;
}
