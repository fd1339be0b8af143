// SPDX-License-Identifier: Apache-2.0
// Cache text split the plain way.
#include "support/cache_text_rows.h"

#include <algorithm>
#include <cstring>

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
