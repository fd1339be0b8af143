// SPDX-License-Identifier: Apache-2.0
// kv_client without an agent listening: four connect attempts with real
// sleeps of 2, 4, 8 and 16 seconds, then exit code -2 (254 to the shell).
#include <gtest/gtest.h>

#include "collector_session.h"

namespace {

// The collector ends before it would read the registry, so this test
// leaves the Korvane key alone: on Windows, where the machine has one, it
// need not wait its turn with the tests that set it.
class NoListenerTest : public CollectorTest {
 protected:
  NoListenerTest() : CollectorTest(TempInstallation::Registry::kUntouched) {}
};

TEST_F(NoListenerTest, NoListenerGivesExitCode254AfterTheRetries) {
  agent.stopListening();
  ASSERT_TRUE(collector.start(environment));
  EXPECT_EQ(collector.wait(60000), 254);
  EXPECT_EQ(install.calls("end_collector"), "");
  EXPECT_TRUE(install.traced("Unable to open connection for Korvane agent"));
  EXPECT_TRUE(install.traced("Exit rc=-2"));
}

}  // namespace
