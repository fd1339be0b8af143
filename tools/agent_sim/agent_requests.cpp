// SPDX-License-Identifier: Apache-2.0
// Composes the agent's request lines for agent_sim.
#include "agent_requests.h"

namespace {

// Builds a space, the name, an equals sign and the escaped value in double quotes, so attributes
// can be appended straight after an element name or another attribute.
std::string attribute(const char* name, const std::string& value) {
  return std::string(" ") + name + "=\"" + escapeAttribute(value) + "\"";
}

}  // namespace

// Escapes one character at a time, so an ampersand in the value is never escaped twice. The line
// feed is escaped because lines are framed by it: a<b with a line feed becomes a&lt;b&#10;, which
// stays on one line.
std::string escapeAttribute(const std::string& value) {
  std::string escaped;
  for (char c : value) {
    switch (c) {
      case '&': escaped += "&amp;"; break;
      case '<': escaped += "&lt;"; break;
      case '>': escaped += "&gt;"; break;
      case '"': escaped += "&quot;"; break;
      case '\'': escaped += "&apos;"; break;
      case '\n': escaped += "&#10;"; break;
      default: escaped += c;
    }
  }
  return escaped;
}

std::string startRequestLine(const std::string& startedId, const std::string& group,
                             const std::vector<RequestItem>& items) {
  std::string line = "<startRequestInfo" + attribute("requestStartedID", startedId) + attribute("ag", group) + ">";
  for (const RequestItem& item : items) {
    line += "<requestInfo" + attribute("name", item.name) + attribute("value", item.value) + "/>";
  }
  // The closing line feed ends the request for the reader, which frames requests by lines.
  return line + "</startRequestInfo>\n";
}

std::string stopRequestLine(const std::string& startedId, const std::string& group) {
  return "<stopRequestInfo" + attribute("requestStartedID", startedId) + attribute("ag", group) + "/>\n";
}

std::string dataRequestLine(const std::string& id, const std::string& startedId, const std::string& group) {
  std::string line = "<dataRequest" + attribute("id", id);
  // A data request outside any started request carries no requestStartedID at all.
  if (!startedId.empty()) line += attribute("requestStartedID", startedId);
  return line + "><attrGroup" + attribute("name", group) + "/></dataRequest>\n";
}

std::string taskRequestLine(const std::string& id, const std::string& command) {
  return "<taskRequest" + attribute("id", id) + "><task" + attribute("command", command) + "/></taskRequest>\n";
}

std::string shutdownLine() { return "<shutdown/>\n"; }
