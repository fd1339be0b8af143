// SPDX-License-Identifier: Apache-2.0
// Turns decoded provider messages into the lines that agent_sim prints.
#include "message_report.h"

#include <algorithm>
#include <cstdio>

#include "result_codes.h"

namespace {

std::string visible(const std::string& value) {
  std::string shown;
  for (unsigned char c : value) {
    if (c == '\n') {
      shown += "\\n";
    } else if (c == '\r') {
      shown += "\\r";
    } else if (c == '\t') {
      shown += "\\t";
    } else if (c < 0x20 || c == 0x7f) {
      char hex[8];
      std::snprintf(hex, sizeof hex, "\\x%02x", c);
      shown += hex;
    } else {
      shown += static_cast<char>(c);
    }
  }
  return shown;
}

std::string cut(const std::string& value, size_t widest) {
  if (widest == 0 || value.size() <= widest) return value;
  widest = std::max<size_t>(widest, 4);
  return value.substr(0, widest - 3) + "...";
}

std::string padded(const std::string& text, size_t width) {
  return text.size() >= width ? text : text + std::string(width - text.size(), ' ');
}

std::string rightAligned(const std::string& text, size_t width) {
  return text.size() >= width ? text : std::string(width - text.size(), ' ') + text;
}

std::string countOf(size_t count, const char* one, const char* many) {
  return std::to_string(count) + " " + (count == 1 ? one : many);
}

std::string errorText(const std::string& resultCode) {
  int code = 0;
  if (!resultCodeValue(resultCode, &code)) return "error rc=" + resultCode + " (not a number)";
  return "error rc=" + resultCode + " (" + resultCodeMeaning(code) + ")";
}

std::string rowsOrError(const ProviderMessage& message) {
  if (message.isError) return errorText(message.resultCode);
  if (message.rows.empty()) return "no rows";
  return countOf(message.rows.size(), "row", "rows");
}

std::string withParseError(const std::string& text, const ProviderMessage& message) {
  if (message.parseError.empty()) return text;
  return text + " [parse error: " + message.parseError + "]";
}

}  // namespace

std::string describeRegistration(const ProviderMessage& message) {
  std::string text = "<- registration, protocol version " + message.protocolVersion + ", " +
                     countOf(message.groups.size(), "group", "groups") + ":\n";
  size_t widest = 0;
  for (const RegisteredGroup& group : message.groups) widest = std::max(widest, group.name.size());
  for (const RegisteredGroup& group : message.groups) {
    text += "     " + padded(group.name, widest) + "  version " + group.version + "\n";
  }
  return text;
}

std::string describeAnswer(const ProviderMessage& message, const std::string& rawLine) {
  using Kind = ProviderMessage::Kind;
  switch (message.kind) {
    case Kind::kDataResponse:
      return withParseError("<- data response id=" + message.id + " group=" + message.group + ": " +
                                rowsOrError(message),
                            message);
    case Kind::kEvent: {
      std::string subnode = message.subnode.empty() ? "" : " subnode=" + message.subnode;
      return withParseError("<- event group=" + message.group + subnode + ": " + rowsOrError(message), message);
    }
    case Kind::kTaskResponse:
      return withParseError("<- task response id=" + message.id + " rc=" + message.resultCode, message);
    case Kind::kRegistration:
      return withParseError("<- registration again, " + countOf(message.groups.size(), "group", "groups"),
                            message);
    case Kind::kUnknown:
      break;
  }
  return withParseError("<- unrecognised line: " + visible(rawLine), message);
}

std::string formatTable(const std::vector<std::vector<std::string>>& rows, size_t widestColumn) {
  size_t columns = 0;
  for (const auto& row : rows) columns = std::max(columns, row.size());
  std::vector<std::vector<std::string>> cells(rows.size());
  std::vector<size_t> widths(columns);
  for (size_t c = 0; c < columns; c++) widths[c] = std::to_string(c + 1).size();
  for (size_t r = 0; r < rows.size(); r++) {
    for (size_t c = 0; c < rows[r].size(); c++) {
      cells[r].push_back(cut(visible(rows[r][c]), widestColumn));
      widths[c] = std::max(widths[c], cells[r][c].size());
    }
  }
  size_t labelWidth = std::max<size_t>(3, std::to_string(rows.size()).size());
  auto line = [&](const std::string& label, const std::vector<std::string>& values) {
    std::string text = "     " + rightAligned(label, labelWidth);
    for (size_t c = 0; c < columns; c++) {
      std::string value = c < values.size() ? values[c] : "";
      text += " | " + (c + 1 == columns ? value : padded(value, widths[c]));
    }
    return text + "\n";
  };
  std::vector<std::string> header;
  for (size_t c = 0; c < columns; c++) header.push_back(std::to_string(c + 1));
  std::string table = line("row", header);
  for (size_t r = 0; r < rows.size(); r++) table += line(std::to_string(r + 1), cells[r]);
  return table;
}
