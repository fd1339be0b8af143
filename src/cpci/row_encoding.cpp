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

const char kEscapedCharacters[] = "&<>\"'\n";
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

bool needsEscaping(const char* value) { return value[std::strcspn(value, kEscapedCharacters)] != '\0'; }

size_t escapedLength(const char* value) {
  size_t length = 0;
  for (const char* p = value; *p != '\0'; ++p) {
    const char* entity = entityFor(*p);
    length += entity != nullptr ? std::strlen(entity) : 1;
  }
  return length;
}

// Appends `value` escaped: each run without any of the six characters is
// found with strcspn and copied whole, each of the six becomes its
// replacement. A value with none of them, the common case, is one copy; only
// a value with some is measured first, to make room for all of it at once.
void appendEscaped(StringBuffer& buffer, const char* value) {
  size_t run = std::strcspn(value, kEscapedCharacters);
  if (value[run] != '\0') {
    buffer.reserve(static_cast<int64_t>(buffer.length()) + static_cast<int64_t>(escapedLength(value)) + 1);
    if (buffer.text() == nullptr) return;
  }
  for (const char* p = value;; run = std::strcspn(p, kEscapedCharacters)) {
    buffer.append(p, static_cast<int32_t>(run));
    p += run;
    if (*p == '\0') return;
    buffer.append(entityFor(*p));
    ++p;
  }
}

}  // namespace

void encodeRow(StringBuffer& buffer, const char* const* values, int count) {
  buffer.append("<in><al>");
  for (int i = 0; i < count; ++i) {
    buffer.append("<a v=\"");
    const char* value = values != nullptr ? values[i] : nullptr;
    if (value != nullptr) appendEscaped(buffer, value);
    buffer.append("\"/>");
  }
  buffer.append("</al></in>");
}

int64_t estimateRowSize(const StringBuffer& buffer, const char* const* values, int count) {
  int64_t estimate = buffer.length() + kRowOverhead;
  for (int i = 0; i < count && values != nullptr; ++i) {
    if (values[i] != nullptr) estimate += static_cast<int64_t>(std::strlen(values[i])) + kValueOverhead;
  }
  return estimate;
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
