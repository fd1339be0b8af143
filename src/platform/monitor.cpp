// SPDX-License-Identifier: Apache-2.0
// Monitor: a mutex and one condition, on every system.
#include "monitor.h"

namespace cpci::platform {

void Monitor::lock() { pthread_mutex_lock(&mutex_); }

void Monitor::unlock() { pthread_mutex_unlock(&mutex_); }

void Monitor::wait() { pthread_cond_wait(&changed_, &mutex_); }

void Monitor::wakeAll() { pthread_cond_broadcast(&changed_); }

}  // namespace cpci::platform
