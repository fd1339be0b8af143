// SPDX-License-Identifier: Apache-2.0
// Signals as the collector's records name them, and ending the process as a
// signal that it put off would have ended it. On POSIX a signal that asks
// the collector to end while a script runs is held until the script is
// ended and the run has cleaned up (see runScript); then the process ends
// the way the signal would have ended it, so that its parent sees the same
// status. Windows scripts are never ended by a signal and the collector
// holds none: there the names are the C runtime's few.
#ifndef KV_PLATFORM_PROCESS_SIGNAL_H
#define KV_PLATFORM_PROCESS_SIGNAL_H

#include <cstddef>

namespace cpci::platform {

// Writes the name of `signal` ("SIGTERM", "SIGSEGV") into `out` of `size`
// bytes; "signal N" for a number that has no name.
void nameSignal(int signal, char* out, size_t size);

// Ends this process by `signal` at its default action, as if it had come
// now and never been caught. Never returns.
[[noreturn]] void endBySignal(int signal);

}  // namespace cpci::platform

#endif  // KV_PLATFORM_PROCESS_SIGNAL_H
