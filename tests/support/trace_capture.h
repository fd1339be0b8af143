// SPDX-License-Identifier: Apache-2.0
// TraceCapture: while it lives, every trace record goes into `records`
// instead of the trace destination, with the given flags in force, and
// SVC_Sleep only notes its argument in `sleeps`.
#ifndef KV_TESTS_SUPPORT_TRACE_CAPTURE_H
#define KV_TESTS_SUPPORT_TRACE_CAPTURE_H

#include <string>
#include <vector>

#include "foundation/trace.h"

struct TraceRecord {
  std::string function;
  std::string text;
  int severity;  // TRC_SEVERITY_*
};

class TraceCapture {
 public:
  explicit TraceCapture(unsigned flags = cpci::TRC_DETAIL | cpci::TRC_FLOW | cpci::TRC_ERROR);
  ~TraceCapture();
  TraceCapture(const TraceCapture&) = delete;
  TraceCapture& operator=(const TraceCapture&) = delete;

  // True when some record of `function` (any, when empty) has exactly `text`.
  bool has(const std::string& text, const std::string& function = "") const;
  // How many records have exactly `text`.
  int count(const std::string& text) const;
  // The severity of the first record with exactly `text`; -1 when none has.
  int severityOf(const std::string& text) const;
  // The texts of all records, in order.
  std::vector<std::string> texts() const;

  std::vector<TraceRecord> records;
  std::vector<int> sleeps;
};

#endif  // KV_TESTS_SUPPORT_TRACE_CAPTURE_H
