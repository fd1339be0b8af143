// SPDX-License-Identifier: Apache-2.0
// The per-function trace mechanism: one static TraceEntry per traced function
// and a scope guard, TraceScope, that writes the entry event when the
// function starts and the matching exit event on every return.
//
//   KV_TRACE_UNIT();                         // once, at the top of a .cpp
//
//   int cp_Something(const char* id) {
//     TRACE_FUNCTION("cp_Something");        // declares `trace`
//     if (id == nullptr) {
//       TRACE_ERROR("Did not find id %s", printable(id));
//       return trace.result(-9);             // exit event "Exit rc=-9"
//     }
//     TRACE_DETAIL("found %s", id);
//     TRACE_ALWAYS(TRC_SEVERITY_INFO, "id %s answered", id);  // whatever the flags
//     return trace.result(0);
//   }
//
// A function that returns without trace.result() gets the exit event without
// a value. The flags are taken once, when the scope starts. A helper that
// writes records on behalf of its caller takes `TraceScope& trace` as a
// parameter, and the record macros then work there too.
#ifndef KV_FOUNDATION_TRACE_SCOPE_H
#define KV_FOUNDATION_TRACE_SCOPE_H

#include "trace.h"

#ifndef KV_VERSION
#define KV_VERSION "0.1.0"
#endif

namespace cpci {

class TraceScope {
 public:
  TraceScope(TraceEntry* entry, int line) : entry_(entry), flags_(TRC_Flags(entry)) {
    if (flow()) TRC_Event(entry_, line, TRC_EVENT_ENTRY);
  }
  ~TraceScope() {
    if (!flow()) return;
    if (hasResult_) {
      TRC_Event(entry_, exitLine_, TRC_EVENT_EXIT_VALUE, result_);
    } else {
      TRC_Event(entry_, exitLine_, TRC_EVENT_EXIT);
    }
  }
  TraceScope(const TraceScope&) = delete;
  TraceScope& operator=(const TraceScope&) = delete;

  // Records the value that the exit event carries and hands it back.
  int result(int value, int line = __builtin_LINE()) {
    hasResult_ = true;
    result_ = value;
    exitLine_ = line;
    return value;
  }

  bool on(unsigned flag) const { return (flags_ & flag) != 0; }
  TraceEntry* entry() const { return entry_; }

 private:
  bool flow() const { return on(TRC_FLOW); }

  TraceEntry* entry_;
  unsigned flags_;
  bool hasResult_ = false;
  int result_ = 0;
  int exitLine_ = 0;
};

// A text for a record's "%s" that is never null: an absent text shows as
// "(null)".
inline const char* printable(const char* text) { return text != nullptr ? text : "(null)"; }

}  // namespace cpci

// The TraceUnit of the current source file. The macros name the library's
// types in full, so that they serve in any namespace.
#define KV_TRACE_UNIT()                                                                          \
  static const ::cpci::TraceUnit kvTraceUnit = {400,          0x8000,     __FILE__,              \
                                                sizeof(__FILE__) - 1,     __DATE__, 11,          \
                                                __TIME__,     8,          KV_VERSION,            \
                                                sizeof(KV_VERSION) - 1,   "vtj",    3,           \
                                                {0, 0},       ::cpci::TRC_BuildInfo}

// Declares the function's static entry and its scope guard `trace`.
#define TRACE_FUNCTION(name)                                                                   \
  static ::cpci::TraceEntry kvTraceEntry = {&kvTraceUnit, name, sizeof(name) - 1, __LINE__,    \
                                            &::cpci::TRC_StampWord, 512, 0, 0, {0, 0}};        \
  ::cpci::TraceScope trace(&kvTraceEntry, __LINE__)

#define TRACE_IF(flag, severity, ...)                                                         \
  do {                                                                                        \
    if (trace.on(flag)) ::cpci::TRC_Record(trace.entry(), __LINE__, severity, __VA_ARGS__);   \
  } while (0)
// Errors, warnings and info records are all gated by TRC_ERROR: the default
// trace shows what an administrator needs, each record with its severity.
#define TRACE_ERROR(...) TRACE_IF(::cpci::TRC_ERROR, ::cpci::TRC_SEVERITY_ERROR, __VA_ARGS__)
#define TRACE_WARNING(...) TRACE_IF(::cpci::TRC_ERROR, ::cpci::TRC_SEVERITY_WARNING, __VA_ARGS__)
#define TRACE_INFO(...) TRACE_IF(::cpci::TRC_ERROR, ::cpci::TRC_SEVERITY_INFO, __VA_ARGS__)
#define TRACE_DETAIL(...) TRACE_IF(::cpci::TRC_DETAIL, ::cpci::TRC_SEVERITY_DETAIL, __VA_ARGS__)
// A record written whatever the flags, of the given TRC_SEVERITY_*: an
// unconditional record says what it reports like any other.
#define TRACE_ALWAYS(severity, ...) ::cpci::TRC_Record(trace.entry(), __LINE__, severity, __VA_ARGS__)
#define TRACE_DUMP(data, length, ...)                                                                \
  do {                                                                                               \
    if (trace.on(::cpci::TRC_DETAIL)) ::cpci::TRC_Dump(trace.entry(), __LINE__, data, length, __VA_ARGS__); \
  } while (0)

#endif  // KV_FOUNDATION_TRACE_SCOPE_H
