// SPDX-License-Identifier: Apache-2.0
// Summing up a line piece by piece as it arrives.
#include "line_summary.h"

#include <algorithm>

// Only the piece that arrives while bytes is still zero stamps firstPiece; head keeps filling
// until it holds kHeadBytes.
void appendToSummary(LineSummary* summary, const char* data, size_t length) {
  if (summary->bytes == 0) summary->firstPiece = std::chrono::steady_clock::now();
  summary->bytes += length;
  if (summary->head.size() < LineSummary::kHeadBytes) {
    summary->head.append(data, std::min(length, LineSummary::kHeadBytes - summary->head.size()));
  }
  // A piece of at least kTailBytes replaces the tail outright; a shorter one is appended and the
  // front trimmed, e.g. 60 plus 10 bytes gives 70, cut by 6 to 64.
  if (length >= LineSummary::kTailBytes) {
    summary->tail.assign(data + length - LineSummary::kTailBytes, LineSummary::kTailBytes);
    return;
  }
  summary->tail.append(data, length);
  if (summary->tail.size() > LineSummary::kTailBytes) {
    summary->tail.erase(0, summary->tail.size() - LineSummary::kTailBytes);
  }
}
