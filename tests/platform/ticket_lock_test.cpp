// SPDX-License-Identifier: Apache-2.0
// TicketLock: callers get the lock in the order in which they asked for it.
#include "platform/ticket_lock.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>
#include <vector>

using namespace cpci;

namespace {

// Waits until `count` callers wait for the lock; false after five seconds.
bool waitForWaiters(platform::TicketLock& lock, int64_t count) {
  for (int i = 0; i < 5000; ++i) {
    if (lock.waiting() == count) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return false;
}

// Callers that line up one after the other while the lock is held get it
// in that order, whatever order the system wakes them in.
TEST(TicketLockTest, CallersGetTheLockInTheOrderTheyAskedForIt) {
  constexpr int kCallers = 6;
  platform::TicketLock lock;
  std::vector<int> order;
  std::vector<std::thread> callers;
  lock.lock();
  EXPECT_EQ(lock.waiting(), 0);
  for (int i = 0; i < kCallers; ++i) {
    callers.emplace_back([&lock, &order, i] {
      platform::TicketLockHolder hold(lock);
      order.push_back(i);
    });
    ASSERT_TRUE(waitForWaiters(lock, i + 1)) << "caller " << i << " never lined up";
  }
  lock.unlock();
  for (std::thread& caller : callers) caller.join();
  EXPECT_EQ(order, (std::vector<int>{0, 1, 2, 3, 4, 5}));
  EXPECT_EQ(lock.waiting(), 0);
}

// The lock excludes: many increments under it from several threads all count.
TEST(TicketLockTest, OneHolderAtATime) {
  platform::TicketLock lock;
  int64_t counter = 0;
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&] {
      for (int i = 0; i < 20000; ++i) {
        platform::TicketLockHolder hold(lock);
        counter = counter + 1;
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(counter, 80000);
}

}  // namespace
