// SPDX-License-Identifier: Apache-2.0
// CacheTextEncoder: cache text (cpci.h, CPCacheLayout) turned into encoded
// rows in one pass. Each line is walked once, thirty-two bytes at a time: the
// walk finds the separators, the line's end and the bytes that need
// escaping together, and each field is copied to its row as it is found,
// cut to its width, escaped through value_encoding when it holds one of the
// six characters. The rows are byte for byte those that the buffered calls
// write for the same fields.
//
// The encoder reads up to kInputPadding bytes past the end of its input
// (never using them) and writes up to kOutputPadding bytes past a row's
// bound (leaving them undefined), so that it looks at lines and copies short
// fields and tags in whole pieces: its input and output must have that room.
#ifndef KV_CPCI_CACHE_TEXT_ENCODER_H
#define KV_CPCI_CACHE_TEXT_ENCODER_H

#include <cstddef>

#include "cpci/cpci.h"

namespace cpci {

class CacheTextEncoder {
 public:
  // A longer line is read in pieces of this many bytes, each one a line.
  static constexpr size_t kLongestLine = 4095;
  static constexpr size_t kInputPadding = 32;
  static constexpr size_t kOutputPadding = 32;

  CacheTextEncoder() = default;
  ~CacheTextEncoder();
  CacheTextEncoder(const CacheTextEncoder&) = delete;
  CacheTextEncoder& operator=(const CacheTextEncoder&) = delete;

  // Takes the layout: columns, widths, the trailing values (encoded once,
  // here) and the line observer. CP_OK; CP_ERR_ARGUMENT for columns out of
  // 2..CP_MAX_CACHE_COLUMNS, no widths, or trailing values without their
  // array; CP_ERR_NO_MEMORY.
  int configure(const CPCacheLayout& layout);

  // The most bytes that the row of a line of `lineBytes` bytes takes.
  size_t rowBound(size_t lineBytes) const;

  // Encodes the lines that start in [from, end) as rows at *out, one after
  // the other while *out has not passed `outStop` (the caller keeps
  // rowBound() and kOutputPadding bytes of room beyond it), and advances
  // *out. A line that may go on past `end` is left for later unless
  // `atEnd`. Returns the start of the first line not taken. The input must
  // be writable: while a line is walked, the byte after its longest extent
  // holds a line feed, and then its own byte again.
  char* encode(char* from, const char* end, bool atEnd, const char* outStop, char** out);

 private:
  // Encodes the line at `line`: its length, or 0 when it may go on past
  // `end`.
  size_t encodeLine(char* line, const char* end, bool atEnd, char** out);
  char* putLastField(char* place, const char* from, const char* to, bool marked) const;

  int lastColumn_ = 0;  // columns - 1
  int widths_[CP_MAX_CACHE_COLUMNS] = {};
  // The row's end: the last value's close, the trailing values and the
  // row's close, padded to whole sixteen-byte pieces.
  char* rowEnd_ = nullptr;
  size_t rowEndLength_ = 0;
  void (*lineCut_)(const char* line, size_t length, void* context) = nullptr;
  void* context_ = nullptr;
};

}  // namespace cpci

#endif  // KV_CPCI_CACHE_TEXT_ENCODER_H
