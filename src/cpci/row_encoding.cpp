// SPDX-License-Identifier: Apache-2.0
// Message pieces of the provider client library: the row encoding of data
// responses and events, and the escaping of values, ids and subnodes.
// Values are escaped straight into the message, so a value is never written
// unescaped for want of a copy.
#include "cpci/row_encoding.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "foundation/trace_scope.h"

KV_TRACE_UNIT();

namespace {

// Aligned to 16 bytes: the C library's strcspn then loads the set in one
// piece on each of its calls, a row's dozen of them, instead of in two.
alignas(16) constexpr char kEscapedCharacters[] = "&<>\"'\n";
constexpr int64_t kRowOverhead = 640;   // the row's own tags, with room to spare
constexpr int64_t kValueOverhead = 18;  // one value's tags

// The replacement of one of the six escaped characters, or null.
const char* entityFor(char c) {
  switch (c) {
    case '&': return "&amp;";
    case '<': return "&lt;";
    case '>': return "&gt;";
    case '"': return "&quot;";
    case '\'': return "&apos;";
    case '\n': return "&#10;";
    default: return nullptr;
  }
}

// Appends a string literal by its known length: a row is mostly tags, and
// measuring each of them again on every row was a large part of its cost.
template <size_t N>
void appendLiteral(StringBuffer& buffer, const char (&literal)[N]) {
  buffer.append(literal, static_cast<int32_t>(N - 1));
}

bool needsEscaping(const char* value) { return value[std::strcspn(value, kEscapedCharacters)] != '\0'; }

size_t escapedLength(const char* value) {
  size_t length = 0;
  for (const char* p = value; *p != '\0'; ++p) {
    const char* entity = entityFor(*p);
    length += entity != nullptr ? std::strlen(entity) : 1;
  }
  return length;
}

// Appends `value` escaped, `run` being the length of its first run without
// any of the six characters: each run is copied whole, each of the six
// becomes its replacement. The value is measured first, to make room for all
// of it at once.
void appendEscaped(StringBuffer& buffer, const char* value, size_t run) {
  buffer.reserve(static_cast<int64_t>(buffer.length()) + static_cast<int64_t>(escapedLength(value)) + 1);
  if (buffer.text() == nullptr) return;
  for (const char* p = value;; run = std::strcspn(p, kEscapedCharacters)) {
    buffer.append(p, static_cast<int32_t>(run));
    p += run;
    if (*p == '\0') return;
    buffer.append(entityFor(*p));
    ++p;
  }
}

// Longer values take the general way, which grows the buffer or fails as
// any append does.
constexpr size_t kLongestPlainValue = INT32_MAX / 2;

constexpr char kValueOpen[] = "<a v=\"";
constexpr char kValueClose[] = "\"/>";
constexpr size_t kValueOpenLength = sizeof kValueOpen - 1;
constexpr size_t kValueCloseLength = sizeof kValueClose - 1;

// Copies a string literal to `place` by its known length; the place after it.
template <size_t N>
char* put(char* place, const char (&literal)[N]) {
  std::memcpy(place, literal, N - 1);
  return place + N - 1;
}

// Appends <a v="VALUE"/> for a value of `length` characters with none of
// the six, the common case, as one piece: its place is taken once and the
// tags and the value are copied into it.
void appendPlainValue(StringBuffer& buffer, const char* value, size_t length) {
  char* place = buffer.extend(static_cast<int32_t>(kValueOpenLength + length + kValueCloseLength));
  if (place == nullptr) return;
  place = put(place, kValueOpen);
  std::memcpy(place, value, length);
  put(place + length, kValueClose);
}

// The characters that end a value's run without any of the six: those six
// and the terminator.
struct RunEnds {
  bool at[256] = {};
  constexpr RunEnds() {
    at[0] = true;
    for (const char* c = kEscapedCharacters; *c != '\0'; ++c) at[static_cast<unsigned char>(*c)] = true;
  }
};
constexpr RunEnds kRunEnds;

// A value's first characters are looked at one by one, the rest by the C
// library's strcspn. Many values of a row are only a few characters long,
// and a call to strcspn costs more than a loop over them; for longer values
// it looks at many characters at a time. Six is what measured best on short
// rows without costing time on long ones.
constexpr size_t kLoopedCharacters = 6;

// The length of the value's first run without any of the six characters.
size_t plainRun(const char* value) {
  for (size_t i = 0; i < kLoopedCharacters; ++i) {
    if (kRunEnds.at[static_cast<unsigned char>(value[i])]) return i;
  }
  return kLoopedCharacters + std::strcspn(value + kLoopedCharacters, kEscapedCharacters);
}

// The rows of a response are measured once: each value's first run without
// any of the six characters, which is its length when it holds none of them,
// serves the size estimate and the encoding alike. Runs are kept for this
// many values; the values of a longer row beyond them are measured again
// when they are written.
constexpr int kMeasuredValues = 32;

// Appends <a v="VALUE"/>, `run` being the length of the value's first run
// without any of the six characters.
void appendValue(StringBuffer& buffer, const char* value, size_t run) {
  if (value[run] == '\0' && run <= kLongestPlainValue) {
    appendPlainValue(buffer, value, run);
    return;
  }
  appendLiteral(buffer, kValueOpen);
  if (value[run] == '\0') {
    buffer.append(value);
  } else {
    appendEscaped(buffer, value, run);
  }
  appendLiteral(buffer, kValueClose);
}

// The row's tags and values; `runs` holds the first values' runs, or is
// null when none were measured.
void appendValues(StringBuffer& buffer, const char* const* values, int count, const size_t* runs) {
  appendLiteral(buffer, "<in><al>");
  for (int i = 0; i < count; ++i) {
    const char* value = values != nullptr ? values[i] : nullptr;
    if (value == nullptr) {
      appendLiteral(buffer, "<a v=\"\"/>");
      continue;
    }
    appendValue(buffer, value, runs != nullptr && i < kMeasuredValues ? runs[i] : std::strcspn(value, kEscapedCharacters));
  }
  appendLiteral(buffer, "</al></in>");
}

}  // namespace

void encodeRow(StringBuffer& buffer, const char* const* values, int count) {
  appendValues(buffer, values, count, nullptr);
}

int64_t estimateRowSize(const StringBuffer& buffer, const char* const* values, int count) {
  int64_t estimate = buffer.length() + kRowOverhead;
  for (int i = 0; i < count && values != nullptr; ++i) {
    if (values[i] != nullptr) estimate += static_cast<int64_t>(std::strlen(values[i])) + kValueOverhead;
  }
  return estimate;
}

bool appendRow(StringBuffer& buffer, const char* const* values, int count, int64_t* estimate) {
  size_t runs[kMeasuredValues];
  // A row whose values all hold none of the six characters, the common case,
  // is written in one piece of this length, its place taken once.
  bool plain = count >= 0 && count <= kMeasuredValues;
  size_t plainLength = sizeof "<in><al></al></in>" - 1 + static_cast<size_t>(plain ? count : 0) *
                                                           (kValueOpenLength + kValueCloseLength);
  *estimate = buffer.length() + kRowOverhead;
  for (int i = 0; i < count && values != nullptr; ++i) {
    const char* value = values[i];
    if (value == nullptr) continue;
    size_t run = plainRun(value);
    if (i < kMeasuredValues) runs[i] = run;
    size_t length = value[run] == '\0' ? run : run + std::strlen(value + run);
    *estimate += static_cast<int64_t>(length) + kValueOverhead;
    plain = plain && value[run] == '\0';
    plainLength += run;
  }
  // The estimate has room to spare: near the largest capacity a row that
  // fits must not be refused for it, so the room asked for stops there.
  buffer.reserve(*estimate < StringBuffer::kMaxCapacity ? *estimate : StringBuffer::kMaxCapacity);
  if (buffer.text() == nullptr) return false;
  if (!plain) {
    appendValues(buffer, values, count, runs);
    return true;
  }
  // The room reserved for the estimate holds the row.
  char* place = buffer.extend(static_cast<int32_t>(plainLength));
  if (place == nullptr) return true;
  place = put(place, "<in><al>");
  for (int i = 0; i < count; ++i) {
    place = put(place, kValueOpen);
    if (values != nullptr && values[i] != nullptr) {
      std::memcpy(place, values[i], runs[i]);
      place += runs[i];
    }
    place = put(place, kValueClose);
  }
  put(place, "</al></in>");
  return true;
}

bool substituteEntries(const char* value, char** escaped) {
  TRACE_FUNCTION("substituteEntries");
  *escaped = nullptr;
  if (value == nullptr || !needsEscaping(value)) return true;
  char* copy = static_cast<char*>(std::malloc(escapedLength(value) + 1));
  if (copy == nullptr) {
    TRACE_ERROR("malloc failed");
    return false;
  }
  char* out = copy;
  for (const char* p = value; *p != '\0'; ++p) {
    const char* entity = entityFor(*p);
    if (entity == nullptr) {
      *out++ = *p;
      continue;
    }
    size_t length = std::strlen(entity);
    std::memcpy(out, entity, length);
    out += length;
  }
  *out = '\0';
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
