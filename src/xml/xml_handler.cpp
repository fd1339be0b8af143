// SPDX-License-Identifier: Apache-2.0
// XMLHandler: the do-nothing base of the parser's handlers, and the
// composition of error messages that name a piece of the parsed text.
#include "xml_handler.h"

#include <cstring>

#include "foundation/string_buffer.h"

namespace cpci {

namespace {

// Appends `format` to `message` with each "%s" replaced by the next of
// `texts`; a placeholder beyond the given texts stays as it is.
void substitute(StringBuffer& message, const char* format, const char* const* texts, int count) {
  int used = 0;
  const char* rest = format;
  const char* placeholder;
  while (used < count && (placeholder = std::strstr(rest, "%s")) != nullptr) {
    message.append(rest, static_cast<int32_t>(placeholder - rest));
    message.append(texts[used] != nullptr ? texts[used] : "(null)");
    ++used;
    rest = placeholder + 2;
  }
  message.append(rest);
}

// Hands the composed message to fatalError. When no memory could be had for
// it, the format itself still tells which error it was.
void report(XMLHandler& handler, const char* format, const char* const* texts, int count) {
  int64_t size = static_cast<int64_t>(std::strlen(format));
  for (int i = 0; i < count; ++i) size += texts[i] != nullptr ? std::strlen(texts[i]) : 6;
  StringBuffer message(0);
  message.reserve(size + 1);  // appends grow the buffer when they reach its capacity
  if (message.text() != nullptr) substitute(message, format, texts, count);
  handler.fatalError(message.text() != nullptr ? message.text() : format);
}

}  // namespace

void XMLHandler::startElement(const char*, const StringMap&) {}
void XMLHandler::endElement(const char*) {}
void XMLHandler::characters(const char*) {}
void XMLHandler::fatalError(const char*) {}

void XMLHandler::formatFatalError(const char* format, const char* text) {
  const char* texts[] = {text};
  report(*this, format, texts, 1);
}

void XMLHandler::formatFatalError(const char* format, const char* text1, const char* text2) {
  const char* texts[] = {text1, text2};
  report(*this, format, texts, 2);
}

}  // namespace cpci
