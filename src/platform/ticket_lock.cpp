// SPDX-License-Identifier: Apache-2.0
// TicketLock: each caller takes the next ticket and waits until the ticket
// being served is its own; unlocking serves the next ticket and wakes the
// waiters, of which only the one holding that ticket goes on. Closing wakes
// them all; none of them takes the lock after that, so the tickets they
// leave unserved stop no one.
#include "ticket_lock.h"

namespace cpci::platform {

TicketLock::TicketLock() {
  pthread_mutex_init(&mutex_, nullptr);
  pthread_cond_init(&turnPassed_, nullptr);
}

TicketLock::~TicketLock() {
  pthread_cond_destroy(&turnPassed_);
  pthread_mutex_destroy(&mutex_);
}

bool TicketLock::lock() {
  pthread_mutex_lock(&mutex_);
  uint64_t ticket = nextTicket_++;
  ++waiters_;
  while (ticket != nowServing_ && !closed_) pthread_cond_wait(&turnPassed_, &mutex_);
  --waiters_;
  bool taken = !closed_;
  if (taken) {
    held_ = true;
    holder_ = pthread_self();
  }
  pthread_mutex_unlock(&mutex_);
  return taken;
}

void TicketLock::unlock() {
  pthread_mutex_lock(&mutex_);
  held_ = false;
  ++nowServing_;
  pthread_cond_broadcast(&turnPassed_);
  pthread_mutex_unlock(&mutex_);
}

void TicketLock::close() {
  pthread_mutex_lock(&mutex_);
  closed_ = true;
  pthread_cond_broadcast(&turnPassed_);
  pthread_mutex_unlock(&mutex_);
}

bool TicketLock::heldByThisThread() {
  pthread_mutex_lock(&mutex_);
  bool mine = held_ && pthread_equal(holder_, pthread_self()) != 0;
  pthread_mutex_unlock(&mutex_);
  return mine;
}

int64_t TicketLock::waiting() {
  pthread_mutex_lock(&mutex_);
  int64_t count = waiters_;
  pthread_mutex_unlock(&mutex_);
  return count;
}

}  // namespace cpci::platform
