// SPDX-License-Identifier: Apache-2.0
#include "support/trace_capture.h"

#include "platform/trace_control.h"

using namespace cpci;

namespace {

// The capture that is alive, if any. noteSleep needs it because the sleeper callback takes no user
// pointer, so only one capture can be alive at a time.
TraceCapture* current = nullptr;

// Sink callback. `user` is the TraceCapture that the constructor handed to setSink along with this
// function.
void collect(const char* function, int severity, const char* text, void* user) {
  static_cast<TraceCapture*>(user)->records.push_back({function, text, severity});
}

void noteSleep(int seconds) {
  if (current != nullptr) current->sleeps.push_back(seconds);
}

}  // namespace

TraceCapture::TraceCapture(unsigned flags) {
  current = this;
  trace_control::setFlags(flags);
  trace_control::setSink(collect, this);
  trace_control::setSleeper(noteSleep);
}

// The sink and sleeper are detached first. The flags are then reloaded from the environment, not
// restored to whatever they were before construction.
TraceCapture::~TraceCapture() {
  trace_control::setSink(nullptr, nullptr);
  trace_control::setSleeper(nullptr);
  trace_control::reloadFromEnvironment();
  current = nullptr;
}

bool TraceCapture::has(const std::string& text, const std::string& function) const {
  for (const TraceRecord& r : records) {
    if (r.text == text && (function.empty() || r.function == function)) return true;
  }
  return false;
}

int TraceCapture::count(const std::string& text) const {
  int n = 0;
  for (const TraceRecord& r : records) n += r.text == text ? 1 : 0;
  return n;
}

int TraceCapture::severityOf(const std::string& text) const {
  for (const TraceRecord& r : records) {
    if (r.text == text) return r.severity;
  }
  return -1;
}

std::vector<std::string> TraceCapture::texts() const {
  std::vector<std::string> out;
  for (const TraceRecord& r : records) out.push_back(r.text);
  return out;
}
