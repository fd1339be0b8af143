// SPDX-License-Identifier: Apache-2.0
// Monitor: a lock with a condition to wait on, for state that threads share
// and wait to change (the provider library's connection state and the calls
// under way on it). It is ready without construction and never destroyed,
// so that a process-wide one serves from before the first call to after
// the last, whatever the order in which static objects come and go. A plain
// POSIX mutex and condition (winpthreads on Windows) rather than
// std::mutex, whose failures are exceptions.
#ifndef KV_PLATFORM_MONITOR_H
#define KV_PLATFORM_MONITOR_H

#include <pthread.h>

namespace cpci::platform {

class Monitor {
 public:
  Monitor() = default;
  Monitor(const Monitor&) = delete;
  Monitor& operator=(const Monitor&) = delete;

  void lock();
  void unlock();
  // Only by the holder: lets the lock go, waits until wakeAll() or a
  // spurious wake, and holds the lock again. Callers test their condition
  // in a loop.
  void wait();
  // Wakes every waiter.
  void wakeAll();

 private:
  pthread_mutex_t mutex_ = PTHREAD_MUTEX_INITIALIZER;
  pthread_cond_t changed_ = PTHREAD_COND_INITIALIZER;
};

// Holds a Monitor for its scope.
class MonitorHolder {
 public:
  explicit MonitorHolder(Monitor& monitor) : monitor_(monitor) { monitor_.lock(); }
  ~MonitorHolder() { monitor_.unlock(); }
  MonitorHolder(const MonitorHolder&) = delete;
  MonitorHolder& operator=(const MonitorHolder&) = delete;

  void wait() { monitor_.wait(); }

 private:
  Monitor& monitor_;
};

}  // namespace cpci::platform

#endif  // KV_PLATFORM_MONITOR_H
