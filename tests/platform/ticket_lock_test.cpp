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

// Closing wakes every waiter without the lock and refuses every later
// caller; the holder keeps the lock until it unlocks.
TEST(TicketLockTest, ClosingWakesTheWaitersWithoutTheLock) {
  platform::TicketLock lock;
  ASSERT_TRUE(lock.lock());
  std::vector<std::thread> waiters;
  int got[3] = {-1, -1, -1};
  for (int i = 0; i < 3; ++i) {
    waiters.emplace_back([&lock, &got, i] { got[i] = lock.lock() ? 1 : 0; });
  }
  ASSERT_TRUE(waitForWaiters(lock, 3));
  lock.close();
  for (std::thread& waiter : waiters) waiter.join();
  EXPECT_EQ(got[0] + got[1] + got[2], 0) << "no waiter took the lock";
  EXPECT_TRUE(lock.heldByThisThread());
  EXPECT_FALSE(lock.lock()) << "a caller after closing";
  platform::TicketLockHolder late(lock);
  EXPECT_FALSE(late.held());
  lock.unlock();
  EXPECT_FALSE(lock.heldByThisThread());
}

// Only the thread that took the lock holds it; a thread waiting for the lock
// can tell that it would wait on itself.
TEST(TicketLockTest, TellsWhetherTheCallerHoldsIt) {
  platform::TicketLock lock;
  EXPECT_FALSE(lock.heldByThisThread());
  {
    platform::TicketLockHolder hold(lock);
    ASSERT_TRUE(hold.held());
    EXPECT_TRUE(lock.heldByThisThread());
    bool heldThere = true;
    std::thread other([&] { heldThere = lock.heldByThisThread(); });
    other.join();
    EXPECT_FALSE(heldThere);
  }
  EXPECT_FALSE(lock.heldByThisThread());
}

}  // namespace
