// SPDX-License-Identifier: Apache-2.0
// TicketLock: a lock that threads get in the order in which they asked for
// it. A thread that asks while the lock is held waits behind every thread
// that asked before it, so work done under the lock keeps the order of its
// callers and no caller is passed over for ever, however many others keep
// asking. A plain POSIX mutex and condition (winpthreads on Windows) rather
// than std::mutex, whose failures are exceptions.
#ifndef KV_PLATFORM_TICKET_LOCK_H
#define KV_PLATFORM_TICKET_LOCK_H

#include <pthread.h>

#include <cstdint>

namespace cpci::platform {

class TicketLock {
 public:
  TicketLock();
  // The lock must be free.
  ~TicketLock();
  TicketLock(const TicketLock&) = delete;
  TicketLock& operator=(const TicketLock&) = delete;

  // Blocks until every caller that asked earlier has unlocked, then holds
  // the lock. Not recursive: the holder must not ask again.
  void lock();
  // Hands the lock to the caller next in line; only by its holder.
  void unlock();

  // How many callers are waiting for the lock at this moment.
  int64_t waiting();

 private:
  pthread_mutex_t mutex_;
  pthread_cond_t turnPassed_;
  uint64_t nextTicket_ = 0;  // the ticket that the next caller takes
  uint64_t nowServing_ = 0;  // the ticket that holds the lock, or may take it
};

// Holds a TicketLock for its scope.
class TicketLockHolder {
 public:
  explicit TicketLockHolder(TicketLock& lock) : lock_(lock) { lock_.lock(); }
  ~TicketLockHolder() { lock_.unlock(); }
  TicketLockHolder(const TicketLockHolder&) = delete;
  TicketLockHolder& operator=(const TicketLockHolder&) = delete;

 private:
  TicketLock& lock_;
};

}  // namespace cpci::platform

#endif  // KV_PLATFORM_TICKET_LOCK_H
