// SPDX-License-Identifier: Apache-2.0
// Row encoding and the escaping of values, ids and subnodes.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "cpci/row_encoding.h"

using namespace cpci;

namespace {

// Encodes `count` values into a fresh buffer and hands back its text, so each case can be compared
// with the literal `<in><al>...</al></in>` form.
std::string encoded(const char* const* values, int count) {
  StringBuffer buffer(8);
  encodeRow(buffer, values, count);
  return buffer.text();
}

TEST(RowEncodingTest, EscapesExactlySixCharactersInValuesAndCopies) {
  struct Case {
    const char* value;
    const char* escaped;
  } cases[] = {
      {"plain text 1.5", "plain text 1.5"},
      {"", ""},
      {"a<b&c\"d\ne", "a&lt;b&amp;c&quot;d&#10;e"},
      {"x>y'z", "x&gt;y&apos;z"},
      {"\"\"\"", "&quot;&quot;&quot;"},
      {"cr\r tab\t stay", "cr\r tab\t stay"},
      {"&amp;", "&amp;amp;"},
  };
  for (const Case& c : cases) {
    const char* values[] = {c.value};
    EXPECT_EQ(encoded(values, 1), std::string("<in><al><a v=\"") + c.escaped + "\"/></al></in>") << c.value;

    // The pointer starts as a non-null sentinel, so the check below shows that `substituteEntries`
    // sets it to nullptr when nothing needs escaping, rather than leaving it as it was.
    char* copy = reinterpret_cast<char*>(1);
    ASSERT_TRUE(substituteEntries(c.value, &copy));
    // A case whose escaped form equals its input needs no copy. For example, "cr\r tab\t stay"
    // keeps its carriage return and tab, since only six characters are escaped.
    if (std::string(c.value) == c.escaped) {
      EXPECT_EQ(copy, nullptr) << "no copy when nothing needs escaping: " << c.value;
    } else {
      ASSERT_NE(copy, nullptr);
      EXPECT_STREQ(copy, c.escaped);
    }
    // This runs on both paths; `std::free(nullptr)` does nothing.
    std::free(copy);
  }
}

TEST(RowEncodingTest, EncodesRowsOfAnySize) {
  const char* values[] = {"1", nullptr, "three"};
  // A null value is written as an empty attribute. A count of 0 gives an empty list, and a null
  // array with a count of 2 gives two empty attributes.
  EXPECT_EQ(encoded(values, 3), "<in><al><a v=\"1\"/><a v=\"\"/><a v=\"three\"/></al></in>");
  EXPECT_EQ(encoded(values, 0), "<in><al></al></in>");
  EXPECT_EQ(encoded(nullptr, 2), "<in><al><a v=\"\"/><a v=\"\"/></al></in>");
}

TEST(RowEncodingTest, ALongValueNeedingEscapesIsWrittenWhole) {
  std::string value(100000, '"');
  const char* values[] = {value.c_str()};
  StringBuffer buffer(16);
  encodeRow(buffer, values, 1);
  ASSERT_NE(buffer.text(), nullptr);
  // Length: 8 for "<in><al>", 6 for "<a v=\"", 6 for each quote turned into "&quot;", 3 for "\"/>"
  // and 10 for "</al></in>". For 100000 quotes that is 600027.
  EXPECT_EQ(buffer.length(), static_cast<int32_t>(8 + 6 + 6 * value.size() + 3 + 10));
}

TEST(RowEncodingTest, AttributeTextsAndNumbers) {
  StringBuffer buffer(4);
  EXPECT_TRUE(appendAttributeText(buffer, "id\"1"));
  EXPECT_TRUE(appendAttributeText(buffer, "/plain/"));
  appendDecimal(buffer, -12);
  appendDecimal(buffer, 2147483647);
  // Only the quote in "id\"1" is escaped. `appendDecimal` adds no separator, so -12 and the
  // largest int32 run together.
  EXPECT_STREQ(buffer.text(), "id&quot;1/plain/-122147483647");
}

TEST(RowEncodingTest, EstimatesRoomForARow) {
  StringBuffer buffer("0123456789");
  const char* values[] = {"abc", nullptr, "de"};
  // The estimate is the buffer's length of 10, plus 640, plus 18 more than the length of each
  // non-null value. A null value or a null array adds only the 640.
  EXPECT_EQ(estimateRowSize(buffer, values, 3), 10 + 640 + (3 + 18) + (2 + 18));
  EXPECT_EQ(estimateRowSize(buffer, nullptr, 3), 650);
}

// appendRow measures each value once for the estimate and the encoding;
// what it writes and the room it makes are those of reserve(estimateRowSize)
// and encodeRow, also for a row longer than the values it keeps runs for.
TEST(RowEncodingTest, AppendRowIsReserveAndEncodeRow) {
  std::vector<std::string> many;
  // Every seventh value holds a '<' and so needs escaping. Index 33 is made null below.
  for (int i = 0; i < 40; ++i) many.push_back(i % 7 == 0 ? "v<" + std::to_string(i) : "value " + std::to_string(i));
  std::vector<const char*> manyValues;
  for (const std::string& value : many) manyValues.push_back(value.c_str());
  manyValues[33] = nullptr;
  // Values of every length up to ten, and one of the six at each place of
  // a ten-character value: the first characters of a value are looked at
  // apart from the rest.
  std::vector<std::string> places;
  for (int length = 0; length <= 10; ++length) places.push_back(std::string("abcdefghij").substr(0, length));
  for (int place = 0; place < 10; ++place) {
    places.push_back("abcdefghij");
    // Indexing by `place % 6` puts one of the six escaped characters at each place, so places 6 to
    // 9 reuse the first four.
    places.back()[place] = "&<>\"'\n"[place % 6];
  }
  std::vector<const char*> placeValues;
  for (const std::string& value : places) placeValues.push_back(value.c_str());
  const char* mixed[] = {"plain", nullptr, "a&b\"c", "", "line\nfeed"};
  const char* plain[] = {"/pkt/17/0000000000", nullptr, "", "warm", "tab\tand\rreturn"};
  struct Case {
    const char* name;
    const char* const* values;
    int count;
  } cases[] = {
      {"mixed", mixed, 5},
      {"plain", plain, 5},
      {"no values", mixed, 0},
      {"null array", nullptr, 3},
      {"forty values", manyValues.data(), static_cast<int>(manyValues.size())},
      {"lengths", placeValues.data(), 11},
      {"places", placeValues.data() + 11, 10},
  };
  for (const Case& c : cases) {
    StringBuffer expected("<dataResponse>");
    // Both buffers grow by the same percent, so their capacities after the reserve and the
    // encoding can be compared.
    expected.setGrowthPercent(100);
    int64_t expectedEstimate = estimateRowSize(expected, c.values, c.count);
    expected.reserve(expectedEstimate);
    encodeRow(expected, c.values, c.count);

    StringBuffer buffer("<dataResponse>");
    buffer.setGrowthPercent(100);
    int64_t estimate = 0;
    // `appendRow` reports through `estimate` the estimate it reserved for, which must equal
    // `estimateRowSize` taken on the same starting buffer.
    ASSERT_TRUE(appendRow(buffer, c.values, c.count, &estimate)) << c.name;
    EXPECT_EQ(estimate, expectedEstimate) << c.name;
    EXPECT_EQ(buffer.capacity(), expected.capacity()) << c.name;
    EXPECT_STREQ(buffer.text(), expected.text()) << c.name;
  }
}

}  // namespace
