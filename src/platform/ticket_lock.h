// SPDX-License-Identifier: Apache-2.0
// TicketLock: a lock that threads get in the order in which they asked for
// it. A thread that asks while the lock is held waits behind every thread
// that asked before it, so work done under the lock keeps the order of its
// callers and no caller is passed over for ever, however many others keep
// asking. A lock can be closed for good, which wakes every waiter without
// the lock: the library closes a connection's locks when the connection is
// shut down, so that no thread waits for a connection that is gone. A plain
// POSIX mutex and condition (winpthreads on Windows) rather than std::mutex,
// whose failures are exceptions.
#ifndef KV_PLATFORM_TICKET_LOCK_H
#define KV_PLATFORM_TICKET_LOCK_H

#include <pthread.h>

#include <cstdint>

namespace cpci::platform {

class TicketLock {
 public:
  TicketLock();
  // The lock must be free and nobody waiting for it.
  ~TicketLock();
  TicketLock(const TicketLock&) = delete;
  TicketLock& operator=(const TicketLock&) = delete;

  // Blocks until every caller that asked earlier has unlocked, then holds
  // the lock: true. False, without the lock, once the lock is closed: at
  // once, or as soon as it is closed while the caller waits. Not recursive:
  // the holder must not ask again (heldByThisThread tells).
  bool lock();
  // Hands the lock to the caller next in line; only by its holder, which
  // need not be the thread that took it.
  void unlock();
  // Closes the lock for good: every caller waiting for it wakes with false,
  // and so does every later one. A holder keeps the lock until it unlocks.
  void close();

  // True when the lock is held by the thread that took it and that thread
  // is the caller.
  bool heldByThisThread();
  // How many callers are waiting for the lock at this moment.
  int64_t waiting();

 private:
  pthread_mutex_t mutex_;
  pthread_cond_t turnPassed_;
  uint64_t nextTicket_ = 0;  // the ticket that the next caller takes
  uint64_t nowServing_ = 0;  // the ticket that holds the lock, or may take it
  int64_t waiters_ = 0;
  bool closed_ = false;
  bool held_ = false;
  pthread_t holder_{};  // the thread that took the lock, while held_
};

// Holds a TicketLock for its scope, when it could be had.
class TicketLockHolder {
 public:
  explicit TicketLockHolder(TicketLock& lock) : lock_(lock), held_(lock.lock()) {}
  ~TicketLockHolder() {
    if (held_) lock_.unlock();
  }
  TicketLockHolder(const TicketLockHolder&) = delete;
  TicketLockHolder& operator=(const TicketLockHolder&) = delete;

  // False when the lock was closed before the caller's turn came.
  bool held() const { return held_; }

 private:
  TicketLock& lock_;
  bool held_;
};

}  // namespace cpci::platform

#endif  // KV_PLATFORM_TICKET_LOCK_H
