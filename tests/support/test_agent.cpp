// SPDX-License-Identifier: Apache-2.0
#include "support/test_agent.h"

TestAgent::TestAgent() {
  std::string ignored;
  // Port 0 lets the system choose a free port, which port() reports; a failure shows in
  // listening().
  listener_.listen(0, &ignored);
}

bool TestAgent::accept(int timeoutMs) {
  connection_.close();
  return listener_.accept(timeoutMs, &connection_) == LineConnection::Wait::kReady;
}
