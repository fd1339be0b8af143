// SPDX-License-Identifier: Apache-2.0
// Splitting cache lines into row fields, and shiftString.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "collector/cache_reader.h"

namespace {

const std::vector<int> kEpochWidths = {256, 256, 12, 5, 5, 5, 50, 50, 50};

struct Split {
  int separators;
  std::vector<std::string> fields;
};

// The line is split in storage of its exact size, so that a sanitizer
// catches any write or read beyond its terminator.
Split split(const std::string& line, const std::vector<int>& widths, kv_client::CacheFields* fields) {
  std::unique_ptr<char[]> text(new char[line.size() + 1]);
  std::memcpy(text.get(), line.c_str(), line.size() + 1);
  Split result;
  result.separators =
      kv_client::splitCacheLine(text.get(), widths.data(), static_cast<int>(widths.size()), fields);
  if (result.separators == 0) return result;
  for (size_t column = 0; column < widths.size(); ++column) result.fields.push_back(fields->field[column]);
  return result;
}

Split split(const std::string& line, const std::vector<int>& widths) {
  kv_client::CacheFields fields;
  return split(line, widths, &fields);
}

TEST(CacheLineTest, SplitsLinesIntoColumns) {
  struct Case {
    const char* name;
    std::string line;
    std::vector<int> widths;
    int separators;
    std::vector<std::string> fields;
  } cases[] = {
      {"all columns, CR LF dropped from the last", "1;2;3;4;5;6;7;8;9\r\n", kEpochWidths, 8,
       {"1", "2", "3", "4", "5", "6", "7", "8", "9"}},
      {"fewer separators fill the first columns, the rest goes last", "a;b;c\n", kEpochWidths, 2,
       {"a", "b", "", "", "", "", "", "", "c"}},
      {"surplus separators stay in the last field", "1;2;3;4;5;6;7;8;9;10;11\n", kEpochWidths, 8,
       {"1", "2", "3", "4", "5", "6", "7", "8", "9;10;11"}},
      {"fields cut to their widths, next field right after the ';'", "abcdef;ghijk;lmnopq\n", {2, 3, 4}, 2,
       {"ab", "ghi", "lmno"}},
      {"a carriage return in an earlier field stays", "a\rb;c\r\n", {9, 9, 9}, 1, {"a\rb", "", "c"}},
      {"last field counted after CR and LF are removed", "x;a\rbcd\n", {9, 3}, 1, {"x", "abc"}},
      {"a lone separator gives empty fields", ";\n", {9, 9}, 1, {"", ""}},
      {"blanks kept as they stand", " a ; b \n", {9, 9}, 1, {" a ", " b "}},
      {"widths above 1023 are held to 1023", std::string(1100, 'x') + ";y", {5000, 5000}, 1,
       {std::string(1023, 'x'), "y"}},
  };
  for (const Case& c : cases) {
    Split result = split(c.line, c.widths);
    EXPECT_EQ(result.separators, c.separators) << c.name;
    EXPECT_EQ(result.fields, c.fields) << c.name;
  }
}

// The last field is moved together over every carriage return and line
// feed in it, and the fields before it are cut in place without touching
// the text of the fields after them.
TEST(CacheLineTest, CutsFieldsInPlace) {
  struct Case {
    std::string line;
    std::vector<int> widths;
    std::vector<std::string> fields;
  } cases[] = {
      {"x;\ra\rb\r\rc\r\n", {9, 9}, {"x", "abc"}},
      {"x;\r\n", {9, 9}, {"x", ""}},
      {"x;abc\rdef\n", {9, 4}, {"x", "abcd"}},
      {"abcdef;g;hij", {0, 1, 2}, {"", "g", "hi"}},
      {"a;;;b\r\n", {1, 1, 1, 1}, {"a", "", "", "b"}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(split(c.line, c.widths).fields, c.fields) << c.line;
  }
}

TEST(CacheLineTest, LinesWithoutSeparatorAreNoRow) {
  for (const char* line : {"", "\n", "\r\n", "plain text\n", "no separator at the end"}) {
    EXPECT_EQ(split(line, kEpochWidths).separators, 0) << line;
  }
}

TEST(CacheLineTest, ColumnsALineDoesNotReachAreEmptyNotCarriedOver) {
  kv_client::CacheFields fields;
  split("1;2;3;4;5;6;7;8;9\n", kEpochWidths, &fields);
  Split second = split("a;b\n", kEpochWidths, &fields);
  EXPECT_EQ(second.fields, (std::vector<std::string>{"a", "", "", "", "", "", "", "", "b"}));
}

TEST(CacheLineTest, ShiftStringMovesTheTailInPlace) {
  struct Case {
    std::string text;
    int position;
    int delta;
    std::string expected;
  } cases[] = {
      {"abcdef", 2, -2, "cdef"},       // removes the first two characters
      {"abcdef", 4, -1, "abcef"},      // overwrites the character before position
      {"abcdef", 6, -6, ""},           // only the terminator moves
      {"abcdef", 2, 2, "abcdcdef"},    // the two places from position keep their content
      {"abcdef", 3, 0, "abcdef"},
  };
  for (const Case& c : cases) {
    std::vector<char> storage(c.text.begin(), c.text.end());
    storage.resize(storage.size() + 8, '\0');
    kv_client::shiftString(storage.data(), c.position, c.delta);
    EXPECT_EQ(std::string(storage.data()), c.expected) << c.text << " " << c.position << " " << c.delta;
  }
}

}  // namespace
