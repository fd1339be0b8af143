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

bool isControl(unsigned char c) { return c < 0x20 || c == 0x7f; }

bool equalsIgnoringCase(const char* a, size_t length, const char* word) {
  if (std::strlen(word) != length) return false;
  for (size_t i = 0; i < length; ++i) {
    if (std::tolower(static_cast<unsigned char>(a[i])) != word[i]) return false;
  }
  return true;
}

}  // namespace

namespace trace_format {

size_t escapeRecordText(const char* text, char* out) {
  size_t length = std::strlen(text);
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

char* formatRecordLine(const RecordTime& time, long pid, const char* function, const char* text, size_t* length) {
  char prefix[96];
  int prefixLength = std::snprintf(prefix, sizeof prefix, "%04d-%02d-%02d %02d:%02d:%02d.%06ld %ld ", time.year,
                                   time.month, time.day, time.hour, time.minute, time.second, time.microsecond, pid);
  if (prefixLength < 0 || static_cast<size_t>(prefixLength) >= sizeof prefix) return nullptr;
  size_t functionLength = std::strlen(function);
  size_t textLength = escapeRecordText(text, nullptr);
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

void formatDumpLine(const unsigned char* bytes, int offset, int count, char* out) {
  size_t size = kDumpLineSize;
  int used = std::snprintf(out, size, "  %08x ", static_cast<unsigned>(offset));
  for (int i = 0; i < 16; ++i) {
    used += i < count ? std::snprintf(out + used, size - static_cast<size_t>(used), " %02x", bytes[i])
                      : std::snprintf(out + used, size - static_cast<size_t>(used), "   ");
  }
  used += std::snprintf(out + used, size - static_cast<size_t>(used), "  |");
  for (int i = 0; i < count; ++i) out[used++] = std::isprint(bytes[i]) ? static_cast<char>(bytes[i]) : '.';
  out[used++] = '|';
  out[used++] = '\n';
  out[used] = '\0';
}

}  // namespace trace_format

namespace trace_control {

unsigned parseFlags(const char* text, bool* allKnown) {
  if (allKnown != nullptr) *allKnown = true;
  if (text == nullptr) return TRC_ERROR;
  unsigned flags = 0;
  while (*text != '\0') {
    size_t length = std::strcspn(text, ",");
    while (length > 0 && *text == ' ') ++text, --length;
    size_t end = length;
    while (end > 0 && text[end - 1] == ' ') --end;
    if (end > 0 && std::isdigit(static_cast<unsigned char>(*text))) {
      char* stop = nullptr;
      flags |= static_cast<unsigned>(std::strtoul(text, &stop, 0));
      if (stop != text + end && allKnown != nullptr) *allKnown = false;
    } else if (equalsIgnoringCase(text, end, "error")) {
      flags |= TRC_ERROR;
    } else if (equalsIgnoringCase(text, end, "flow")) {
      flags |= TRC_FLOW;
    } else if (equalsIgnoringCase(text, end, "detail")) {
      flags |= TRC_DETAIL;
    } else if (equalsIgnoringCase(text, end, "all")) {
      flags |= TRC_DETAIL | TRC_FLOW | TRC_ERROR;
    } else if (!equalsIgnoringCase(text, end, "none") && allKnown != nullptr) {
      *allKnown = false;
    }
    text += length;
    if (*text == ',') ++text;
  }
  return flags;
}

}  // namespace trace_control

}  // namespace cpci
