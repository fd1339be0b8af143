// Row encoding and the escaping of values, ids and subnodes.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "cpci/row_encoding.h"

namespace {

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

    char* copy = reinterpret_cast<char*>(1);
    ASSERT_TRUE(substituteEntries(c.value, &copy));
    if (std::string(c.value) == c.escaped) {
      EXPECT_EQ(copy, nullptr) << "no copy when nothing needs escaping: " << c.value;
    } else {
      ASSERT_NE(copy, nullptr);
      EXPECT_STREQ(copy, c.escaped);
    }
    std::free(copy);
  }
}

TEST(RowEncodingTest, EncodesRowsOfAnySize) {
  const char* values[] = {"1", nullptr, "three"};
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
  EXPECT_EQ(buffer.length(), static_cast<int32_t>(8 + 6 + 6 * value.size() + 3 + 10));
}

TEST(RowEncodingTest, AttributeTextsAndNumbers) {
  StringBuffer buffer(4);
  EXPECT_TRUE(appendAttributeText(buffer, "id\"1"));
  EXPECT_TRUE(appendAttributeText(buffer, "/plain/"));
  appendDecimal(buffer, -12);
  appendDecimal(buffer, 2147483647);
  EXPECT_STREQ(buffer.text(), "id&quot;1/plain/-122147483647");
}

TEST(RowEncodingTest, EstimatesRoomForARow) {
  StringBuffer buffer("0123456789");
  const char* values[] = {"abc", nullptr, "de"};
  EXPECT_EQ(estimateRowSize(buffer, values, 3), 10 + 640 + (3 + 18) + (2 + 18));
  EXPECT_EQ(estimateRowSize(buffer, nullptr, 3), 650);
}

}  // namespace
