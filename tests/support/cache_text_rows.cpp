// SPDX-License-Identifier: Apache-2.0
// Cache text split the plain way.
#include "support/cache_text_rows.h"

#include <algorithm>
#include <cstring>

#include "cpci/cpci.h"

namespace {

constexpr size_t kLongestLine = 4095;

size_t held(int width) { return static_cast<size_t>(std::clamp(width, 0, 1023)); }

std::vector<std::string> fieldsOf(const std::string& line, const std::vector<int>& widths) {
  size_t columns = widths.size();
  std::vector<std::string> fields(columns);
  size_t start = 0;
  size_t separators = 0;
  for (size_t column = 0; column + 1 < columns; ++column) {
    size_t separator = line.find(';', start);
    if (separator == std::string::npos) break;
    fields[column] = line.substr(start, std::min(separator - start, held(widths[column])));
    start = separator + 1;
    ++separators;
  }
  if (separators == 0) return {};
  std::string& last = fields[columns - 1];
  for (size_t i = start; i < line.size() && last.size() < held(widths[columns - 1]); ++i) {
    if (line[i] != '\r' && line[i] != '\n') last += line[i];
  }
  return fields;
}

}  // namespace

std::vector<std::vector<std::string>> cacheTextRows(const std::string& text, const std::vector<int>& widths) {
  std::vector<std::vector<std::string>> rows;
  for (size_t at = 0; at < text.size();) {
    size_t end = at;
    while (end < text.size() && end - at < kLongestLine && text[end++] != '\n') {
    }
    std::string line = text.substr(at, end - at);
    line.resize(std::strlen(line.c_str()));
    std::vector<std::string> fields = fieldsOf(line, widths);
    if (!fields.empty()) rows.push_back(fields);
    at = end;
  }
  return rows;
}

std::string cacheTextEdgeCases() {
  std::string text;
  text += "plain;row;of;a;few;fields\n";
  text += "a&b;<c>;\"d\";'e';f&amp;g\n";                      // every escaped character of a line
  text += "cr\rin;an;early;field\r;last\r\rfield\r\n";         // CR kept early, dropped from the last field
  text += std::string("nul\0 before;any;separator\n", 26);     // the text ends at the NUL: no row
  text += std::string("a;b\0;after;the;nul\n", 19);            // only "a;b" counts
  text += "\n;\n;;\n\r\n";                                     // empty lines, bare separators
  text += "only;two\n";                                        // too few fields
  text += "1;2;3;4;5;6;7;8;9;10;11;12;13;14;15;16;17;18;19;20\n";  // too many: the rest is the last field's
  text += std::string(300, 'w') + ";" + std::string(40, 'x') + ";" + std::string(2000, 'y') + "\n";  // widths cut
  // UTF-8 sequences that the widths of 5 (and 3) cut in the middle.
  text += "\xe2\x82\xac\xe2\x82\xac;ab\xc3\xa9\xc3\xa9\xc3\xa9;abcd\xe2\x82\xac;abc\xe2\x82\xac\xe2\x82\xac;"
          "\xf0\x9f\x98\x80\xf0\x9f\x98\x80\n";
  // A long line: read in pieces of 4095 bytes, a separator on each side of
  // the first cut and one right on it.
  text += std::string(4090, 'L') + ";abcd;" + std::string(8000, 'M') + ";m\n";
  text += std::string(4094, 'K') + ";\n";   // the separator is the 4095th byte
  text += std::string(4095, 'J') + "\n";    // the line feed alone is the next line
  text += std::string(5000, '&') + ";" + std::string(5000, '"') + "\n";  // a line of nothing but escapes
  text += "last;line;without;a;line;feed";
  return text;
}

int setBufferedRows(const std::vector<std::vector<std::string>>& rows, const std::vector<const char*>& trailing,
                    const char* id) {
  for (const std::vector<std::string>& fields : rows) {
    std::vector<const char*> values;
    for (const std::string& field : fields) values.push_back(field.c_str());
    values.insert(values.end(), trailing.begin(), trailing.end());
    int rc = cp_SetAttributeValues(values.data(), static_cast<int>(values.size()), id);
    if (rc != 0) return rc;
  }
  return 0;
}
