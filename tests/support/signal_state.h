// SPDX-License-Identifier: Apache-2.0
// What a script finds of its signals: an awk program to install as a
// script, which copies its own /proc/self/status to a file (awk leaves the
// signal actions and the mask as it finds them, where a shell clears the
// mask and perl ignores SIGFPE), and the reading of the signal sets in such
// a copy; and the signals that a test hands down to a process it starts.
#ifndef KV_TESTS_SUPPORT_SIGNAL_STATE_H
#define KV_TESTS_SUPPORT_SIGNAL_STATE_H

#include <pthread.h>

#include <csignal>
#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

// The standard signals 1 to 31. The C library ignores its own real-time
// signals (32, 33) in every process that posix_spawn starts; they are not
// the code under test's to change.
inline constexpr unsigned long long kStandardSignals = 0x7fffffffull;

// The text of a script that copies its /proc/self/status to `copy` and exits
// with `exitCode`.
inline std::string statusCopyingScript(const std::string& copy, int exitCode) {
  return "#!/usr/bin/awk -f\nBEGIN { while ((getline line < \"/proc/self/status\") > 0) print line > \"" + copy +
         "\"; exit " + std::to_string(exitCode) + " }\n";
}

// The set of `state` ("SigBlk", "SigIgn") in a /proc/<pid>/status text, bit
// n - 1 for signal n; all bits when the text has none.
inline unsigned long long signalSet(const std::string& status, const std::string& state) {
  size_t at = status.find(state + ":\t");
  if (at == std::string::npos) return ~0ull;
  return std::stoull(status.substr(at + state.size() + 2, 16), nullptr, 16);
}

// While it lives, this process ignores and blocks the given signals, so
// that a process it starts inherits them, as the collector inherits them
// from an agent.
class InheritedSignals {
 public:
  InheritedSignals(std::initializer_list<int> ignored, std::initializer_list<int> blocked) {
    for (int signal : ignored) {
      struct sigaction ignore {};
      ignore.sa_handler = SIG_IGN;
      struct sigaction previous {};
      sigaction(signal, &ignore, &previous);
      restore_.push_back({signal, previous});
    }
    sigset_t block;
    sigemptyset(&block);
    for (int signal : blocked) sigaddset(&block, signal);
    pthread_sigmask(SIG_BLOCK, &block, &mask_);
  }
  ~InheritedSignals() {
    pthread_sigmask(SIG_SETMASK, &mask_, nullptr);
    for (const auto& [signal, action] : restore_) sigaction(signal, &action, nullptr);
  }
  InheritedSignals(const InheritedSignals&) = delete;
  InheritedSignals& operator=(const InheritedSignals&) = delete;

 private:
  std::vector<std::pair<int, struct sigaction>> restore_;
  sigset_t mask_;
};

#endif  // KV_TESTS_SUPPORT_SIGNAL_STATE_H
