// SPDX-License-Identifier: Apache-2.0
// The system-independent part of the trace library: reading the KV_TRACE
// flag syntax, laying out and escaping record lines, and laying out dump
// lines. Nothing here reaches the operating system.
#include "trace_format.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "foundation/trace.h"
#include "trace_control.h"

namespace cpci {

namespace {

// Bytes below 0x20 and DEL count as control characters; bytes from 0x80 up pass through unescaped.
bool isControl(unsigned char c) { return c < 0x20 || c == 0x7f; }

// Only `a` is lowered, so `word` must already be lower case; lengths must match exactly, so
// "errors" is not "error".
bool equalsIgnoringCase(const char* a, size_t length, const char* word) {
  if (std::strlen(word) != length) return false;
  for (size_t i = 0; i < length; ++i) {
    if (std::tolower(static_cast<unsigned char>(a[i])) != word[i]) return false;
  }
  return true;
}

}  // namespace

namespace trace_format {

// Counts only when `out` is null, so a caller can size its buffer first and then call again to
// write. The output gets no terminating NUL. Example: "a\tb\n" loses its final newline, the tab
// becomes \x09, and 6 bytes are counted.
size_t escapeRecordText(const char* text, char* out) {
  size_t length = std::strlen(text);
  // Only one trailing newline is dropped; any earlier newline or carriage return is written as \n
  // or \r, so a record stays on one line.
  if (length > 0 && text[length - 1] == '\n') --length;
  static const char kHexDigits[] = "0123456789abcdef";
  size_t written = 0;
  for (size_t i = 0; i < length; ++i) {
    auto c = static_cast<unsigned char>(text[i]);
    char escaped[4];
    size_t size = 0;
    if (c == '\n' || c == '\r') {
      escaped[size++] = '\\';
      escaped[size++] = c == '\n' ? 'n' : 'r';
    } else if (isControl(c)) {
      escaped[size++] = '\\';
      escaped[size++] = 'x';
      escaped[size++] = kHexDigits[c >> 4];
      escaped[size++] = kHexDigits[c & 0xf];
    } else {
      escaped[size++] = static_cast<char>(c);
    }
    if (out != nullptr) std::memcpy(out + written, escaped, size);
    written += size;
  }
  return written;
}

// Any severity not named here reads as "error".
const char* severityWord(int severity) {
  switch (severity) {
    case TRC_SEVERITY_WARNING:
      return "warning";
    case TRC_SEVERITY_INFO:
      return "info";
    case TRC_SEVERITY_DETAIL:
      return "detail";
    case TRC_SEVERITY_FLOW:
      return "flow";
    default:
      return "error";
  }
}

// Returns a malloc'd line that the caller frees, or null when the prefix does not fit its 112
// bytes or memory runs out. The line ends in '\n' with no NUL; `*length` counts its bytes.
char* formatRecordLine(const RecordTime& time, long pid, int severity, const char* function, const char* text,
                       size_t* length) {
  char prefix[112];
  int prefixLength =
      std::snprintf(prefix, sizeof prefix, "%04d-%02d-%02d %02d:%02d:%02d.%06ld %ld %s ", time.year, time.month,
                    time.day, time.hour, time.minute, time.second, time.microsecond, pid, severityWord(severity));
  if (prefixLength < 0 || static_cast<size_t>(prefixLength) >= sizeof prefix) return nullptr;
  size_t functionLength = std::strlen(function);
  size_t textLength = escapeRecordText(text, nullptr);
  // Prefix, function, ": ", escaped text and the closing newline.
  size_t total = static_cast<size_t>(prefixLength) + functionLength + 2 + textLength + 1;
  char* line = static_cast<char*>(std::malloc(total));
  if (line == nullptr) return nullptr;
  char* p = line;
  std::memcpy(p, prefix, static_cast<size_t>(prefixLength));
  p += prefixLength;
  std::memcpy(p, function, functionLength);
  p += functionLength;
  *p++ = ':';
  *p++ = ' ';
  p += escapeRecordText(text, p);
  *p++ = '\n';
  *length = total;
  return line;
}

// Columns past `count` are padded with three blanks each, so the `|` character column lines up on
// a short last line.
void formatDumpLine(const unsigned char* bytes, int offset, int count, char* out) {
  size_t size = kDumpLineSize;
  int used = std::snprintf(out, size, "  %08x ", static_cast<unsigned>(offset));
  for (int i = 0; i < 16; ++i) {
    used += i < count ? std::snprintf(out + used, size - static_cast<size_t>(used), " %02x", bytes[i])
                      : std::snprintf(out + used, size - static_cast<size_t>(used), "   ");
  }
  used += std::snprintf(out + used, size - static_cast<size_t>(used), "  |");
  // Unprintable bytes show as '.'.
  for (int i = 0; i < count; ++i) out[used++] = std::isprint(bytes[i]) ? static_cast<char>(bytes[i]) : '.';
  out[used++] = '|';
  out[used++] = '\n';
  out[used] = '\0';
}

}  // namespace trace_format

namespace trace_control {

namespace {

// The flags of one word of a KV_TRACE text (`length` bytes at `word`, blanks
// around it left out); `*known` false when it is no flag name.
unsigned wordFlags(const char* word, size_t length, bool* known) {
  *known = true;
  while (length > 0 && *word == ' ') ++word, --length;
  while (length > 0 && word[length - 1] == ' ') --length;
  // Base 0 lets strtoul take "0x" as hexadecimal, and a leading 0 as octal. The word is known only
  // when the number fills it, so "3x" is a mistake while "3 " is not.
  if (length > 0 && std::isdigit(static_cast<unsigned char>(*word))) {
    char* stop = nullptr;
    auto flags = static_cast<unsigned>(std::strtoul(word, &stop, 0));
    *known = stop == word + length;
    return flags;
  }
  if (equalsIgnoringCase(word, length, "error")) return TRC_ERROR;
  if (equalsIgnoringCase(word, length, "flow")) return TRC_FLOW;
  if (equalsIgnoringCase(word, length, "detail")) return TRC_DETAIL;
  if (equalsIgnoringCase(word, length, "all")) return TRC_DETAIL | TRC_FLOW | TRC_ERROR;
  *known = equalsIgnoringCase(word, length, "none");
  return 0;
}

}  // namespace

unsigned parseFlags(const char* text, bool* allKnown) {
  if (allKnown != nullptr) *allKnown = true;
  if (text == nullptr) return TRC_ERROR;
  bool mistaken = *text == '\0';
  unsigned flags = 0;
  // Flags from every word are ORed together, so "flow,none" gives flow. After a trailing comma the
  // loop ends with no empty word to judge, so "error," is no mistake. A leading comma, or two
  // commas in a row, yields an empty word.
  while (*text != '\0') {
    size_t length = std::strcspn(text, ",");
    bool known = true;
    flags |= wordFlags(text, length, &known);
    mistaken = mistaken || !known;
    text += length;
    if (*text == ',') ++text;
  }
  // Any mistake discards every flag read and falls back to errors only.
  if (!mistaken) return flags;
  if (allKnown != nullptr) *allKnown = false;
  return TRC_ERROR;
}

bool describeFlagMistake(const char* text, char* out, size_t size) {
  if (size > 0) *out = '\0';
  bool allKnown = true;
  // parseFlags is called here only to set `allKnown`.
  if (text == nullptr || (parseFlags(text, &allKnown), allKnown)) return false;
  if (*text == '\0') {
    std::snprintf(out, size, "it is empty");
    return true;
  }
  size_t used = 0;
  int unknown = 0;
  for (const char* word = text;;) {
    size_t length = std::strcspn(word, ",");
    bool known = true;
    wordFlags(word, length, &known);
    // Unknown words are quoted as written, blanks included. Once snprintf has truncated, `used`
    // reaches `size` and nothing more is written.
    if (!known && used < size) {
      used += static_cast<size_t>(std::snprintf(out + used, size - used, "%s\"%.*s\"", unknown > 0 ? ", " : "",
                                                static_cast<int>(length), word));
      ++unknown;
    }
    // This stops on a final comma the same way parseFlags does, so both judge the same words.
    // Example: "bogus,flow,x" gives "\"bogus\", \"x\" are no flag names".
    if (word[length] == '\0' || word[length + 1] == '\0') break;
    word += length + 1;
  }
  if (used < size) std::snprintf(out + used, size - used, unknown > 1 ? " are no flag names" : " is no flag name");
  return true;
}

}  // namespace trace_control

}  // namespace cpci
