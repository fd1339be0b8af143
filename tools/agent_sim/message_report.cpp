// SPDX-License-Identifier: Apache-2.0
// Turns decoded provider messages into the lines that agent_sim prints.
#include "message_report.h"

#include <algorithm>
#include <cstdio>

#include "display_cells.h"

namespace {

// One character of a value as it is shown, and the cells it takes.
struct ShownCharacter {
  // The bytes written for the character: its own UTF-8 sequence, or an escape such as "\n" or
  // "\x1b".
  std::string text;
  // Terminal cells the text takes. For an escape this is its byte count, since escapes are plain
  // ASCII. For a malformed byte it is 4, the width of "\xNN".
  size_t cells;
};

// Characters that would move the cursor, end the line or turn the text
// around on the screen; they are shown as escapes instead.
bool isDisruptive(char32_t c) {
  // Covers C0 controls (tab and line feed among them), DEL and the C1 range, the line and
  // paragraph separators, and the direction marks, embeddings, overrides and isolates.
  return c < 0x20 || (c >= 0x7F && c <= 0x9F) || c == 0x2028 || c == 0x2029 || c == 0x200E || c == 0x200F ||
         (c >= 0x202A && c <= 0x202E) || (c >= 0x2066 && c <= 0x2069);
}

std::string escapeFor(char32_t c) {
  switch (c) {
    case '\n': return "\\n";
    case '\r': return "\\r";
    case '\t': return "\\t";
    default: break;
  }
  char escape[16];
  std::snprintf(escape, sizeof escape, c <= 0xFF ? "\\x%02x" : "\\u%04x", static_cast<unsigned>(c));
  return escape;
}

// The value's characters as shown: UTF-8 characters as they are, control
// and direction characters as escapes, and each byte that is not part of a
// well-formed character as \xNN.
std::vector<ShownCharacter> shownCharacters(const std::string& value) {
  std::vector<ShownCharacter> shown;
  for (size_t at = 0; at < value.size();) {
    char32_t c = 0;
    // A length of 0 is taken to mean the byte at `at` starts no well-formed character. Only that
    // one byte is escaped, and decoding resumes at the next byte.
    size_t length = decodeCharacter(value, at, &c);
    if (length == 0) {
      shown.push_back({escapeFor(static_cast<unsigned char>(value[at])), 4});
      at++;
      continue;
    }
    if (isDisruptive(c)) {
      std::string escape = escapeFor(c);
      shown.push_back({escape, escape.size()});
    } else {
      // A character of 0 cells, such as a combining mark, is still kept. This is what lets cut()
      // carry the marks after its last kept character.
      shown.push_back({value.substr(at, length), static_cast<size_t>(characterCells(c))});
    }
    at += length;
  }
  return shown;
}

// The same text as cut(value, 0): every character shown, with escapes and no width limit.
std::string visible(const std::string& value) {
  std::string text;
  for (const ShownCharacter& c : shownCharacters(value)) text += c.text;
  return text;
}

// The value as shown in at most `widest` cells (0: no limit): a longer one
// keeps the characters that fit before "...", with the marks that combine
// with the last of them, and is never cut inside a character or an escape.
std::string cut(const std::string& value, size_t widest) {
  std::vector<ShownCharacter> shown = shownCharacters(value);
  size_t total = 0;
  for (const ShownCharacter& c : shown) total += c.cells;
  std::string text;
  // A width of 0 means no limit, and a value that already fits is returned whole, with no "..."
  // added.
  if (widest == 0 || total <= widest) {
    for (const ShownCharacter& c : shown) text += c.text;
    return text;
  }
  // Three cells are kept for "...", and any width below 4 counts as 4 so that at least one cell of
  // text remains. Example: widest 10 on a 14-cell value leaves room 7, so at most 7 cells plus
  // "..." are shown.
  size_t room = std::max<size_t>(widest, 4) - 3;
  size_t used = 0;
  for (const ShownCharacter& c : shown) {
    // The loop stops at the first character that does not fit instead of skipping it. With room 7
    // and 6 cells used, a 2-cell character ends the text at 6 cells, and no narrower character
    // after it is pulled forward. Zero-cell marks right after a fitting character still pass this
    // test.
    if (used + c.cells > room) break;
    text += c.text;
    used += c.cells;
  }
  return text + "...";
}

// Text that is already as wide as `width` or wider comes back unchanged and is never shortened.
// rightAligned below does the same.
std::string padded(const std::string& text, size_t width) {
  size_t cells = displayCells(text);
  return cells >= width ? text : text + std::string(width - cells, ' ');
}

std::string rightAligned(const std::string& text, size_t width) {
  size_t cells = displayCells(text);
  return cells >= width ? text : std::string(width - cells, ' ') + text;
}

// Gives "1 row", but "0 rows" and "2 rows".
std::string countOf(size_t count, const char* one, const char* many) {
  return std::to_string(count) + " " + (count == 1 ? one : many);
}

std::string errorText(const std::string& resultCode, CodeMeanings meanings) {
  int code = 0;
  // An empty or non-decimal rc, such as "x" or "3a", shows "(not a number)" instead of a meaning.
  if (!resultCodeValue(resultCode, &code)) return "error rc=" + resultCode + " (not a number)";
  return "error rc=" + resultCode + " (" + resultCodeMeaning(code, meanings) + ")";
}

std::string rowsOrError(const ProviderMessage& message, CodeMeanings meanings) {
  // An error wins over any rows decoded in the same message.
  if (message.isError) return errorText(message.resultCode, meanings);
  if (message.rows.empty()) return "no rows";
  return countOf(message.rows.size(), "row", "rows");
}

std::string withParseError(const std::string& text, const ProviderMessage& message) {
  // Whatever was decoded before the parser failed is still shown, with the parser's message added
  // after it.
  if (message.parseError.empty()) return text;
  return text + " [parse error: " + message.parseError + "]";
}

}  // namespace

std::string describeRegistration(const ProviderMessage& message) {
  std::string text = "<- registration, protocol version " + message.protocolVersion + ", " +
                     countOf(message.groups.size(), "group", "groups") + ":\n";
  size_t widest = 0;
  // First pass: the widest shown name, measured in cells after escaping, so that every version
  // below starts in the same column.
  for (const RegisteredGroup& group : message.groups) widest = std::max(widest, displayCells(visible(group.name)));
  for (const RegisteredGroup& group : message.groups) {
    // The five-blank indent matches the indent of formatTable's lines.
    text += "     " + padded(visible(group.name), widest) + "  version " + visible(group.version) + "\n";
  }
  return text;
}

std::string describeAnswer(const ProviderMessage& message, const std::string& rawLine, CodeMeanings meanings) {
  using Kind = ProviderMessage::Kind;
  switch (message.kind) {
    case Kind::kDataResponse:
      return withParseError("<- data response id=" + message.id + " group=" + message.group + ": " +
                                rowsOrError(message, meanings),
                            message);
    case Kind::kEvent: {
      // The subnode part is left out when the event names none.
      std::string subnode = message.subnode.empty() ? "" : " subnode=" + message.subnode;
      return withParseError("<- event group=" + message.group + subnode + ": " + rowsOrError(message, meanings), message);
    }
    case Kind::kTaskResponse:
      // A task's rc is shown as it came, without resultCodeMeaning.
      return withParseError("<- task response id=" + message.id + " rc=" + message.resultCode, message);
    case Kind::kRegistration:
      // A registration after the first one is only counted; its groups are not listed again.
      return withParseError("<- registration again, " + countOf(message.groups.size(), "group", "groups"),
                            message);
    case Kind::kUnknown:
      break;
  }
  // Reached for kUnknown. The raw line goes through visible() so that its control and direction
  // characters show as escapes.
  return withParseError("<- unrecognised line: " + visible(rawLine), message);
}

std::string formatTable(const std::vector<std::vector<std::string>>& rows, size_t widestColumn) {
  size_t columns = 0;
  // The column count is that of the longest row; shorter rows get empty cells on the right. With
  // no rows at all there are 0 columns, and only the "row" header line is returned.
  for (const auto& row : rows) columns = std::max(columns, row.size());
  std::vector<std::vector<std::string>> cells(rows.size());
  std::vector<size_t> widths(columns);
  // Each column is at least as wide as its number in the header, so column 12 is at least 2 cells
  // wide.
  for (size_t c = 0; c < columns; c++) widths[c] = std::to_string(c + 1).size();
  for (size_t r = 0; r < rows.size(); r++) {
    for (size_t c = 0; c < rows[r].size(); c++) {
      // Values are cut before widths are measured, so a column is never wider than widestColumn
      // unless its header number or a tiny limit forces it.
      cells[r].push_back(cut(rows[r][c], widestColumn));
      widths[c] = std::max(widths[c], displayCells(cells[r][c]));
    }
  }
  // The label column fits both "row" and the largest row number: 1000 rows need 4 cells.
  size_t labelWidth = std::max<size_t>(3, std::to_string(rows.size()).size());
  auto line = [&](const std::string& label, const std::vector<std::string>& values) {
    std::string text = "     " + rightAligned(label, labelWidth);
    for (size_t c = 0; c < columns; c++) {
      std::string value = c < values.size() ? values[c] : "";
      // The last column is not padded, so lines carry no trailing blanks.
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
