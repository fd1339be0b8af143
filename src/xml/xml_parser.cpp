// SPDX-License-Identifier: Apache-2.0
// XMLParser: reads a request line in place and reports it to a handler. The
// pieces it hands on (names, values, texts) are NUL-terminated slices of the
// caller's text; the only memory it takes is the element stack, the attribute
// table (made at the first attribute) and formatted error messages.
#include "xml_parser.h"

#include <cctype>
#include <cstdlib>
#include <cstring>

#include "xml_handler.h"

namespace cpci {

namespace {

// Tags without attributes are all reported with this table; it is never
// filled.
const StringMap emptyAttributeTable;

constexpr size_t kStackGrowth = 10;

// The attribute names come from the request line, so the table hashes them
// with the process's secret key: no line can make them collide. A tag has a
// few attributes, and the table is emptied after each one, a walk of the
// buckets its entries went into: it starts with the fewest buckets.
constexpr int32_t kAttributeBuckets = 32;
constexpr const char kNoMemoryForStack[] = "No memory to open element: %s";

bool fail(XMLHandler* handler, const char* message) {
  if (handler != nullptr) handler->fatalError(message);
  return false;
}

bool fail(XMLHandler* handler, const char* format, const char* text) {
  if (handler != nullptr) handler->formatFatalError(format, text);
  return false;
}

bool fail(XMLHandler* handler, const char* format, const char* text1, const char* text2) {
  if (handler != nullptr) handler->formatFatalError(format, text1, text2);
  return false;
}

int digitValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Reads a number from [p, end) the way the standard conversions do: leading
// white space, a sign, for base 16 an optional "0x", then digits up to the
// first byte that does not fit. No digits read as 0. The arithmetic wraps,
// which keeps the low bits of the number exact however long it is.
unsigned readNumber(const char* p, const char* end, int base) {
  while (p < end && std::isspace(static_cast<unsigned char>(*p))) ++p;
  bool negative = false;
  if (p < end && (*p == '+' || *p == '-')) negative = *p++ == '-';
  if (base == 16 && end - p >= 2 && p[0] == '0' && (p[1] == 'x' || p[1] == 'X')) p += 2;
  unsigned value = 0;
  for (; p < end; ++p) {
    int digit = digitValue(*p);
    if (digit < 0 || digit >= base) break;
    value = value * static_cast<unsigned>(base) + static_cast<unsigned>(digit);
  }
  return negative ? 0u - value : value;
}

bool nameIs(const char* name, size_t length, const char* word) {
  return std::strlen(word) == length && std::memcmp(name, word, length) == 0;
}

enum class Reference { kDecoded, kEmpty, kUnrecognized };

// The byte that the reference named by [name, name + length) stands for.
Reference decodeReference(const char* name, size_t length, char* byte) {
  static const struct {
    const char* name;
    char byte;
  } entities[] = {{"lt", '<'}, {"gt", '>'}, {"amp", '&'}, {"quot", '"'}, {"apos", '\''}};
  if (length == 0) return Reference::kEmpty;
  for (const auto& entity : entities) {
    if (!nameIs(name, length, entity.name)) continue;
    *byte = entity.byte;
    return Reference::kDecoded;
  }
  if (length < 2 || name[0] != '#') return Reference::kUnrecognized;
  unsigned number = name[1] == 'x' ? readNumber(name + 2, name + length, 16)
                                   : readNumber(name + 1, name + length, 10);
  *byte = static_cast<char>(number & 0xFF);
  return Reference::kDecoded;
}

// Reports a reference that cannot be decoded. The text has been closed up to
// the reference, so `reference` points at its "&" and the name ends at the
// next ";", which serves as the name's terminator for the message only.
bool failReference(XMLHandler* handler, Reference kind, char* reference) {
  if (kind == Reference::kEmpty) return fail(handler, "Entity name cannot be empty");
  char* semicolon = std::strchr(reference, ';');
  *semicolon = '\0';
  fail(handler, "Unrecognized entity: %s", reference + 1);
  *semicolon = ';';
  return false;
}

}  // namespace

XMLParser::XMLParser(XMLHandler* handler)
    : handler_(handler),
      elementStack_(nullptr),
      stackSize_(0),
      stackCapacity_(0) {}

XMLParser::~XMLParser() { std::free(elementStack_); }

// One pass with a read and a write position: each reference is replaced by
// its byte as the text is copied down over the gaps, so a text full of
// references costs no more than one without.
bool XMLParser::decodeEntities(XMLHandler* handler, char* text) {
  if (text == nullptr) return true;
  char* end = text + std::strlen(text);
  char* read = text;
  char* write = text;
  for (;;) {
    auto* ampersand = static_cast<char*>(std::memchr(read, '&', static_cast<size_t>(end - read)));
    if (ampersand == nullptr) break;
    auto* semicolon =
        static_cast<char*>(std::memchr(ampersand + 1, ';', static_cast<size_t>(end - ampersand - 1)));
    // Without a ";" after it, this "&" and every later one stay as they are.
    if (semicolon == nullptr) break;
    size_t plain = static_cast<size_t>(ampersand - read);
    std::memmove(write, read, plain);
    write += plain;
    char byte = '\0';
    Reference kind = decodeReference(ampersand + 1, static_cast<size_t>(semicolon - ampersand - 1), &byte);
    if (kind != Reference::kDecoded) {
      std::memmove(write, ampersand, static_cast<size_t>(end - ampersand) + 1);
      return failReference(handler, kind, write);
    }
    *write++ = byte;
    read = semicolon + 1;
  }
  std::memmove(write, read, static_cast<size_t>(end - read) + 1);
  return true;
}

bool XMLParser::parse(char* text) {
  if (text == nullptr) return false;
  char* end = text + std::strlen(text);
  char* position = text;
  bool ok = true;
  while (ok && position < end) {
    auto* open = static_cast<char*>(std::memchr(position, '<', static_cast<size_t>(end - position)));
    if (open == nullptr) break;
    if (open > position && handler_ != nullptr) {
      *open = '\0';
      ok = decodeEntities(handler_, position);
      if (ok) handler_->characters(position);
    }
    position = open + 1;
    ok = ok && readMarkup(position, end);
  }
  ok = ok && finish();
  stackSize_ = 0;
  return ok;
}

// `position` is just after a "<": a comment, a declaration or a tag.
bool XMLParser::readMarkup(char*& position, char* end) {
  if (std::strncmp(position, "!--", 3) == 0) {
    char* close = std::strstr(position + 3, "-->");
    if (close == nullptr) return fail(handler_, "Unfinished comment found");
    position = close + 3;
    return true;
  }
  if (*position == '?') {
    char* close = std::strstr(position + 1, "?>");
    if (close == nullptr) return fail(handler_, "Unfinished declaration found");
    position = close + 2;
    return true;
  }
  return readTag(position, end);
}

bool XMLParser::readTag(char*& position, char* end) {
  char* name = position;
  char* nameEnd = std::strpbrk(name, " />");
  if (nameEnd == nullptr) return fail(handler_, "Cannot find end of tag");
  // A tag that starts with one of those bytes is named up to a blank or ">",
  // so that an end tag's "/" becomes part of its name.
  if (nameEnd == name) {
    nameEnd = std::strpbrk(name, " >");
    if (nameEnd == nullptr) nameEnd = end;
  }
  char terminator = *nameEnd;
  *nameEnd = '\0';
  position = nameEnd + 1;
  if (terminator == '/') {
    if (*position != '>') return fail(handler_, "Incorrect end of tag");
    ++position;
    if (handler_ == nullptr) return true;
    handler_->startElement(name, emptyAttributeTable);
    handler_->endElement(name);
    return true;
  }
  if (terminator == '>') {
    if (name[0] == '/') return readEndTag(name + 1);
    return openElement(name, emptyAttributeTable);
  }
  if (name[0] == '/') return fail(handler_, "Element ending tags cannot have attributes");
  bool ok = readAttributes(name, position, end);
  emptyAttributes();
  return ok;
}

bool XMLParser::readEndTag(const char* name) {
  if (stackSize_ == 0) return fail(handler_, "Unbalanced end tag found:");
  const char* open = elementStack_[--stackSize_];
  if (std::strcmp(name, open) != 0) return fail(handler_, "Mismatched end tag found: %s != %s", name, open);
  if (handler_ != nullptr) handler_->endElement(name);
  return true;
}

// The attributes after a start tag's name, up to its ">" or "/>".
bool XMLParser::readAttributes(const char* name, char*& position, char* end) {
  for (;;) {
    while (position < end && *position == ' ') ++position;
    if (position >= end) return fail(handler_, "Cannot find end of tag or start of attribute");
    if (*position == '>') {
      ++position;
      return openElement(name, attributeTable());
    }
    if (*position == '/') {
      if (position[1] != '>') return fail(handler_, "Incorrect end of tag found");
      position += 2;
      if (handler_ == nullptr) return true;
      handler_->startElement(name, attributeTable());
      handler_->endElement(name);
      return true;
    }
    if (!readAttribute(position, end)) return false;
  }
}

// One name="value" pair. The name is everything up to the next "=", blanks
// included; only a double quote opens and closes the value.
bool XMLParser::readAttribute(char*& position, char* end) {
  char* name = position;
  auto* equals = static_cast<char*>(std::memchr(name, '=', static_cast<size_t>(end - name)));
  if (equals == nullptr) return fail(handler_, "Cannot find start of attribute value");
  if (equals[1] != '"') return fail(handler_, "Attribute value does not start with quote");
  char* value = equals + 2;
  auto* quote = static_cast<char*>(std::memchr(value, '"', static_cast<size_t>(end - value)));
  if (quote == nullptr) return fail(handler_, "Cannot find end of attribute value");
  *equals = '\0';
  *quote = '\0';
  if (!decodeEntities(handler_, value)) return false;
  if (!attributes_) attributes_.emplace(kAttributeBuckets, StringMap::Hashing::kKeyed);
  attributes_->insert(name, value);
  position = quote + 1;
  return true;
}

bool XMLParser::openElement(const char* name, const StringMap& attributes) {
  if (handler_ != nullptr) handler_->startElement(name, attributes);
  return pushElement(name);
}

bool XMLParser::pushElement(const char* name) {
  if (stackSize_ == stackCapacity_) {
    size_t capacity = stackCapacity_ + kStackGrowth;
    void* grown = std::realloc(elementStack_, capacity * sizeof(const char*));
    if (grown == nullptr) return fail(handler_, kNoMemoryForStack, name);
    elementStack_ = static_cast<const char**>(grown);
    stackCapacity_ = capacity;
  }
  elementStack_[stackSize_++] = name;
  return true;
}

bool XMLParser::finish() {
  if (stackSize_ == 0) return true;
  return fail(handler_, "Missing end tag for element: %s", elementStack_[stackSize_ - 1]);
}

// A tag whose blanks hold no attribute is reported with the empty table.
const StringMap& XMLParser::attributeTable() const { return attributes_ ? *attributes_ : emptyAttributeTable; }

// A table that grew for one large tag would make every later clear() walk
// its many buckets, so it goes instead, to be made afresh when needed.
void XMLParser::emptyAttributes() {
  if (!attributes_) return;
  if (attributes_->bucketCount() == kAttributeBuckets) {
    attributes_->clear();
    return;
  }
  attributes_.reset();
}

}  // namespace cpci
