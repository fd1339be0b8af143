// SPDX-License-Identifier: Apache-2.0
// The C runtime's signals on Windows: the six of the C standard, raised at
// their default action.
#include "process_signal.h"

#include <csignal>
#include <cstdio>
#include <cstdlib>

namespace cpci::platform {

void nameSignal(int signal, char* out, size_t size) {
  static const struct {
    int number;
    const char* name;
  } kNames[] = {{SIGINT, "SIGINT"},   {SIGILL, "SIGILL"},   {SIGFPE, "SIGFPE"},
                {SIGSEGV, "SIGSEGV"}, {SIGTERM, "SIGTERM"}, {SIGABRT, "SIGABRT"}};
  for (const auto& known : kNames) {
    if (known.number == signal) {
      std::snprintf(out, size, "%s", known.name);
      return;
    }
  }
  std::snprintf(out, size, "signal %d", signal);
}

void endBySignal(int signal) {
  std::signal(signal, SIG_DFL);
  std::raise(signal);
  std::_Exit(128 + signal);
}

}  // namespace cpci::platform
