// SPDX-License-Identifier: Apache-2.0
// Message pieces of the provider client library: the row encoding of data
// responses and events, and the escaped ids and subnodes. A row is measured
// once and written in one piece, its values escaped straight into the
// message, so a value is never written unescaped for want of a copy.
#include "cpci/row_encoding.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "cpci/value_encoding.h"
#include "foundation/trace_scope.h"

namespace cpci {

KV_TRACE_UNIT();

namespace {

constexpr int64_t kRowOverhead = 640;   // the row's own tags, with room to spare
constexpr int64_t kValueOverhead = 18;  // one value's tags
constexpr size_t kValueTagsLength = literalLength(kValueOpen) + literalLength(kValueClose);
constexpr size_t kRowTagsLength = literalLength(kRowOpen) + literalLength(kRowClose);

// One value as it is written: its length and the length of its escaped text
// (the same when it holds none of the six characters).
struct MeasuredValue {
  size_t length;
  size_t encoded;
};

MeasuredValue measure(const char* value) {
  if (value == nullptr) return MeasuredValue{0, 0};
  size_t run = plainRun(value);
  if (value[run] == '\0') return MeasuredValue{run, run};
  size_t rest = std::strlen(value + run);
  return MeasuredValue{run + rest, run + escapedLength(value + run, rest)};
}

// The values of a row are measured once: for the size estimate, the room
// the row takes and its writing. Measures are kept for this many values; the
// values of a longer row beyond them are measured again when written.
constexpr int kMeasuredValues = 32;

struct MeasuredRow {
  MeasuredValue values[kMeasuredValues];
  int64_t estimate;  // the values' part of estimateRowSize
  size_t encoded;    // the bytes the whole row takes
};

void measureRow(const char* const* values, int count, MeasuredRow* row) {
  row->estimate = 0;
  row->encoded = kRowTagsLength;
  for (int i = 0; i < count; ++i) {
    const char* value = values != nullptr ? values[i] : nullptr;
    MeasuredValue measured = measure(value);
    if (i < kMeasuredValues) row->values[i] = measured;
    if (value != nullptr) row->estimate += static_cast<int64_t>(measured.length) + kValueOverhead;
    row->encoded += kValueTagsLength + measured.encoded;
  }
}

// Writes the measured value's text, escaped when it needs it.
char* putValueText(char* place, const char* value, const MeasuredValue& measured) {
  if (measured.encoded != measured.length) return putEscaped(place, value, measured.length);
  std::memcpy(place, value, measured.length);
  return place + measured.length;
}

// Writes the row at `place`, which has room for row.encoded bytes.
void putRow(char* place, const char* const* values, int count, const MeasuredRow& row) {
  place = putLiteral(place, kRowOpen);
  for (int i = 0; i < count; ++i) {
    const char* value = values != nullptr ? values[i] : nullptr;
    MeasuredValue measured = i < kMeasuredValues ? row.values[i] : measure(value);
    place = putLiteral(place, kValueOpen);
    if (value != nullptr) place = putValueText(place, value, measured);
    place = putLiteral(place, kValueClose);
  }
  putLiteral(place, kRowClose);
}

// Appends the measured row in one piece, its place taken once. A row that
// no buffer can hold leaves the buffer without text, as any growth that
// cannot be made does.
void appendMeasuredRow(StringBuffer& buffer, const char* const* values, int count, const MeasuredRow& row) {
  if (row.encoded > static_cast<size_t>(INT32_MAX)) {
    buffer.reserve(static_cast<int64_t>(buffer.length()) + static_cast<int64_t>(row.encoded));
    return;
  }
  char* place = buffer.extend(static_cast<int32_t>(row.encoded));
  if (place != nullptr) putRow(place, values, count, row);
}

}  // namespace

void encodeRow(StringBuffer& buffer, const char* const* values, int count) {
  MeasuredRow row;
  measureRow(values, count, &row);
  appendMeasuredRow(buffer, values, count, row);
}

int64_t estimateRowSize(const StringBuffer& buffer, const char* const* values, int count) {
  int64_t estimate = buffer.length() + kRowOverhead;
  for (int i = 0; i < count && values != nullptr; ++i) {
    if (values[i] != nullptr) estimate += static_cast<int64_t>(std::strlen(values[i])) + kValueOverhead;
  }
  return estimate;
}

bool appendRow(StringBuffer& buffer, const char* const* values, int count, int64_t* estimate) {
  MeasuredRow row;
  measureRow(values, count, &row);
  *estimate = buffer.length() + kRowOverhead + row.estimate;
  // The estimate has room to spare: near the largest capacity a row that
  // fits must not be refused for it, so the room asked for stops there.
  buffer.reserve(*estimate < StringBuffer::kMaxCapacity ? *estimate : StringBuffer::kMaxCapacity);
  if (buffer.text() == nullptr) return false;
  appendMeasuredRow(buffer, values, count, row);
  return true;
}

bool substituteEntries(const char* value, char** escaped) {
  TRACE_FUNCTION("substituteEntries");
  *escaped = nullptr;
  if (value == nullptr) return true;
  MeasuredValue measured = measure(value);
  if (measured.encoded == measured.length) return true;
  char* copy = static_cast<char*>(std::malloc(measured.encoded + 1));
  if (copy == nullptr) {
    TRACE_ERROR("malloc failed");
    return false;
  }
  *putEscaped(copy, value, measured.length) = '\0';
  *escaped = copy;
  return true;
}

bool appendAttributeText(StringBuffer& buffer, const char* text) {
  char* escaped = nullptr;
  if (!substituteEntries(text, &escaped)) return false;
  buffer.append(escaped != nullptr ? escaped : text);
  std::free(escaped);
  return true;
}

void appendDecimal(StringBuffer& buffer, int value) {
  char digits[16];
  std::snprintf(digits, sizeof digits, "%d", value);
  buffer.append(digits);
}

}  // namespace cpci
