// SPDX-License-Identifier: Apache-2.0
// TicketLock: each caller takes the next ticket and waits until the ticket
// being served is its own; unlocking serves the next ticket and wakes the
// waiters, of which only the one holding that ticket goes on.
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

void TicketLock::lock() {
  pthread_mutex_lock(&mutex_);
  uint64_t ticket = nextTicket_++;
  while (ticket != nowServing_) pthread_cond_wait(&turnPassed_, &mutex_);
  pthread_mutex_unlock(&mutex_);
}

void TicketLock::unlock() {
  pthread_mutex_lock(&mutex_);
  ++nowServing_;
  pthread_cond_broadcast(&turnPassed_);
  pthread_mutex_unlock(&mutex_);
}

int64_t TicketLock::waiting() {
  pthread_mutex_lock(&mutex_);
  // Tickets taken beyond the one served; the served one may be held.
  uint64_t behind = nextTicket_ - nowServing_;
  pthread_mutex_unlock(&mutex_);
  return behind > 0 ? static_cast<int64_t>(behind) - 1 : 0;
}

}  // namespace cpci::platform
