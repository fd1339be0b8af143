// SPDX-License-Identifier: Apache-2.0
// XMLParser: a small, non-validating, in-place XML parser of the event kind.
// It reads one writable NUL-terminated text from left to right, writes
// terminators into it, decodes references inside it, and reports start tags,
// end tags, text and the first error to its handler. It builds no tree and
// keeps nothing after a parse.
//
// Memory is taken only for the element stack (10 slots at a time), for the
// attribute table (its buckets at the first attribute, then its entries)
// and for formatted error messages. The attribute table is a keyed
// StringMap, so that a line cannot name its attributes to collide in it.
// An element stack that cannot grow ends the parse with the error "No
// memory to open element: %s".
#ifndef KV_XML_XML_PARSER_H
#define KV_XML_XML_PARSER_H

#include <cstddef>
#include <optional>

#include "foundation/string_map.h"

namespace cpci {

class XMLHandler;

class XMLParser {
 public:
  // `handler` is not owned and may be null: the parser then reports nothing
  // and only the result tells the outcome.
  explicit XMLParser(XMLHandler* handler);
  virtual ~XMLParser();
  XMLParser(const XMLParser&) = delete;
  XMLParser& operator=(const XMLParser&) = delete;

  // Parses `text` in place. True when it was read to its end without error;
  // false after the first error, which went to the handler's fatalError.
  // A null text gives false and no call. The element stack is empty again
  // afterwards, whatever the outcome.
  bool parse(char* text);

  // Decodes the five predefined entities and numeric references of `text` in
  // place, in one pass. False on a bad reference, reported to `handler`'s
  // fatalError when a handler is given.
  static bool decodeEntities(XMLHandler* handler, char* text);

 private:
  // Each step returns false after it has reported an error.
  bool readMarkup(char*& position, char* end);
  bool readTag(char*& position, char* end);
  bool readEndTag(const char* name);
  bool readAttributes(const char* name, char*& position, char* end);
  bool readAttribute(char*& position, char* end);
  bool openElement(const char* name, const StringMap& attributes);
  bool pushElement(const char* name);
  bool finish();
  const StringMap& attributeTable() const;
  void emptyAttributes();

  XMLHandler* handler_;
  const char** elementStack_;
  size_t stackSize_;
  size_t stackCapacity_;
  // Made at the first attribute, inside the parser: no heap record of its
  // own for each parser.
  std::optional<StringMap> attributes_;
};

}  // namespace cpci

#endif  // KV_XML_XML_PARSER_H
