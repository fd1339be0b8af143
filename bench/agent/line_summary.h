// SPDX-License-Identifier: Apache-2.0
// What the bench agent keeps of a received line when it need not keep it
// whole: its length, its head and its tail, and when it began to arrive.
#ifndef KV_BENCH_LINE_SUMMARY_H
#define KV_BENCH_LINE_SUMMARY_H

#include <chrono>
#include <cstddef>
#include <string>

struct LineSummary {
  size_t bytes = 0;  // line feed included
  std::chrono::steady_clock::time_point firstPiece;  // when its first bytes arrived
  std::string head;  // the first kHeadBytes bytes
  std::string tail;  // the last kTailBytes bytes, line feed included
  static constexpr size_t kHeadBytes = 256;
  static constexpr size_t kTailBytes = 64;
};

// Adds the next `length` bytes of the line to the summary.
void appendToSummary(LineSummary* summary, const char* data, size_t length);

#endif  // KV_BENCH_LINE_SUMMARY_H
