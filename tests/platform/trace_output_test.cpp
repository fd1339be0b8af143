// SPDX-License-Identifier: Apache-2.0
// The sleep under SVC_Sleep, alike on every system: whole seconds, and no
// sleep at all for none or fewer. (Records and their destination are tested
// through the trace library, foundation/trace_test.)
#include "platform/trace_output.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>

namespace {

// How long sleepSeconds(`seconds`) took, or nothing past `bound`: a sleep
// that outlasts it is left behind in its thread rather than hang the test.
bool sleptWithin(int seconds, std::chrono::seconds bound, std::chrono::steady_clock::duration* took) {
  auto woke = std::make_shared<std::atomic<bool>>(false);
  auto start = std::chrono::steady_clock::now();
  std::thread sleeper([seconds, woke] {
    platform::sleepSeconds(seconds);
    woke->store(true);
  });
  while (!woke->load() && std::chrono::steady_clock::now() - start < bound) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  *took = std::chrono::steady_clock::now() - start;
  if (!woke->load()) {
    sleeper.detach();
    return false;
  }
  sleeper.join();
  return true;
}

TEST(TraceOutputTest, SleepsWholeSecondsAndNotAtAllForNoneOrFewer) {
  std::chrono::steady_clock::duration took{};
  for (int seconds : {0, -1, -2147483647 - 1}) {
    EXPECT_TRUE(sleptWithin(seconds, std::chrono::seconds(5), &took)) << seconds;
  }
  ASSERT_TRUE(sleptWithin(1, std::chrono::seconds(30), &took));
  EXPECT_GE(took, std::chrono::milliseconds(990));
}

}  // namespace
