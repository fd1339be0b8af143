// SPDX-License-Identifier: Apache-2.0
// Decodes the provider's lines for agent_sim with XMLParser and a handler of
// its own that collects the registration, rows, errors and task results.
#include "provider_message.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>

#include "foundation/string_map.h"
#include "xml/xml_handler.h"
#include "xml/xml_parser.h"

using namespace cpci;

namespace {

// A missing attribute gives an empty string, the same as an attribute present but empty.
std::string attributeOf(const StringMap& attributes, const char* name) {
  const char* value = static_cast<const char*>(attributes.lookup(name));
  return value == nullptr ? std::string() : std::string(value);
}

// Fills the message as elements start. Nesting is not checked, so a later top-level element name
// overwrites the kind set by an earlier one.
class ProviderMessageHandler : public XMLHandler {
 public:
  explicit ProviderMessageHandler(ProviderMessage* message) : message_(message) {}

  void startElement(const char* name, const StringMap& attributes) override {
    using Kind = ProviderMessage::Kind;
    if (std::strcmp(name, "cpciRegister") == 0) {
      message_->kind = Kind::kRegistration;
      message_->protocolVersion = attributeOf(attributes, "ver");
    } else if (std::strcmp(name, "dataResponse") == 0) {
      message_->kind = Kind::kDataResponse;
      message_->id = attributeOf(attributes, "id");
    } else if (std::strcmp(name, "pureEvent") == 0) {
      message_->kind = Kind::kEvent;
      message_->subnode = attributeOf(attributes, "subnode");
    } else if (std::strcmp(name, "taskResponse") == 0) {
      message_->kind = Kind::kTaskResponse;
      message_->id = attributeOf(attributes, "id");
      message_->resultCode = attributeOf(attributes, "rc");
    } else if (std::strcmp(name, "attrGroup") == 0) {
      attrGroup(attributes);
    } else if (std::strcmp(name, "in") == 0) {
      // Each "in" element opens a new row for the "a" values that follow it.
      message_->rows.emplace_back();
    } else if (std::strcmp(name, "a") == 0) {
      // An "a" value that comes before any "in" opens a row of its own, so the value is kept.
      if (message_->rows.empty()) message_->rows.emplace_back();
      message_->rows.back().push_back(attributeOf(attributes, "v"));
    } else if (std::strcmp(name, "error") == 0) {
      message_->isError = true;
      message_->resultCode = attributeOf(attributes, "rc");
    }
  }

  // Keeps the parser's message; a later fatal error replaces an earlier one.
  void fatalError(const char* message) override { message_->parseError = message; }

 private:
  // In the registration each attrGroup element is one group; elsewhere it
  // names the group of the response or event.
  void attrGroup(const StringMap& attributes) {
    // This depends on element order: an attrGroup counts as a registered group only after
    // "cpciRegister" has set the kind.
    if (message_->kind == ProviderMessage::Kind::kRegistration) {
      message_->groups.push_back(RegisteredGroup{attributeOf(attributes, "name"), attributeOf(attributes, "ver")});
      return;
    }
    message_->group = attributeOf(attributes, "name");
  }

  ProviderMessage* message_;
};

}  // namespace

ProviderMessage decodeProviderMessage(const std::string& line) {
  ProviderMessage message;
  // The parser is given a NUL-terminated char buffer copied from the line.
  std::vector<char> text(line.begin(), line.end());
  text.push_back('\0');
  ProviderMessageHandler handler(&message);
  XMLParser parser(&handler);
  // A failure reported without a fatalError call still leaves a non-empty parseError.
  if (!parser.parse(text.data()) && message.parseError.empty()) message.parseError = "parse failed";
  return message;
}

bool resultCodeValue(const std::string& text, int* code) {
  if (text.empty()) return false;
  char* end = nullptr;
  errno = 0;
  long value = std::strtol(text.c_str(), &end, 10);
  // This rejects overflow (errno set), trailing characters such as "5x", and values outside int.
  // strtol does accept leading blanks and a sign, so " +5" gives 5.
  if (errno != 0 || *end != '\0' || value < INT_MIN || value > INT_MAX) return false;
  *code = static_cast<int>(value);
  return true;
}
