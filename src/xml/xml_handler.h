// SPDX-License-Identifier: Apache-2.0
// XMLHandler: the base class of the handlers that XMLParser reports to.
// Every operation does nothing here, so a handler overrides only what it
// needs. Names, values, texts and messages are NUL-terminated pieces of the
// parsed text (or, for messages, of a formatted buffer) that live at least
// for the call: a handler that keeps one copies it.
#ifndef KV_XML_XML_HANDLER_H
#define KV_XML_XML_HANDLER_H

namespace cpci {

class StringMap;

class XMLHandler {
 public:
  virtual ~XMLHandler() = default;

  // A start tag or an empty-element tag; `attributes` maps attribute names to
  // decoded values and is valid only during the call.
  virtual void startElement(const char* name, const StringMap& attributes);
  // An end tag, or the end of an empty-element tag.
  virtual void endElement(const char* name);
  // A non-empty run of decoded text that stands before a "<".
  virtual void characters(const char* text);
  // The parse found an error and stops after this call.
  virtual void fatalError(const char* message);

  // Substitutes the texts for the "%s" placeholders of `format`, in order,
  // into a fresh buffer, passes it to fatalError and releases it afterwards.
  // Only "%s" is a placeholder; a null text shows as "(null)". When no
  // buffer can be had, fatalError gets `format` itself.
  void formatFatalError(const char* format, const char* text);
  void formatFatalError(const char* format, const char* text1, const char* text2);
};

}  // namespace cpci

#endif  // KV_XML_XML_HANDLER_H
