// SPDX-License-Identifier: Apache-2.0
#include "foundation/string_buffer.h"

#include <gtest/gtest.h>

#include <string>

using namespace cpci;

namespace {

TEST(StringBufferTest, Construction) {
  StringBuffer plain;
  EXPECT_EQ(plain.capacity(), 31);
  EXPECT_EQ(plain.length(), 0);
  EXPECT_STREQ(plain.text(), "");

  StringBuffer fromText("hello");
  EXPECT_EQ(fromText.capacity(), 5);
  EXPECT_STREQ(fromText.text(), "hello");

  StringBuffer fromNull(static_cast<const char*>(nullptr));
  EXPECT_EQ(fromNull.capacity(), 0);
  EXPECT_STREQ(fromNull.text(), "");

  StringBuffer limited("hello", 3);
  EXPECT_EQ(limited.capacity(), 3);
  EXPECT_STREQ(limited.text(), "hel");

  StringBuffer copy(limited);
  EXPECT_EQ(copy.capacity(), 3);
  EXPECT_STREQ(copy.text(), "hel");
  EXPECT_NE(copy.text(), limited.text());
}

TEST(StringBufferTest, AppendGrowsByTheTextLengthWhenItWouldReachCapacity) {
  StringBuffer buffer(10);
  buffer.append("0123456789");
  EXPECT_EQ(buffer.capacity(), 20);
  EXPECT_STREQ(buffer.text(), "0123456789");

  StringBuffer roomy(10);
  roomy.append("012345678");
  EXPECT_EQ(roomy.capacity(), 10);
  roomy.append(static_cast<const char*>(nullptr));
  EXPECT_EQ(roomy.length(), 9);
}

TEST(StringBufferTest, AppendCountCopiesNulBytes) {
  StringBuffer buffer(4);
  buffer.append("a\0b", 3);
  EXPECT_EQ(buffer.length(), 3);
  EXPECT_EQ(std::string(buffer.text(), 3), std::string("a\0b", 3));
  EXPECT_EQ(buffer.text()[3], '\0');
}

TEST(StringBufferTest, AppendCharGrowsBy32WhenFull) {
  StringBuffer buffer(2);
  buffer.appendChar('a');
  buffer.appendChar('b');
  EXPECT_EQ(buffer.capacity(), 2);
  buffer.appendChar('c');
  EXPECT_EQ(buffer.capacity(), 34);
  EXPECT_STREQ(buffer.text(), "abc");
}

TEST(StringBufferTest, ReserveAppliesGrowthPercent) {
  struct Case {
    int percent;
    int64_t size;
    int expected;
  } cases[] = {{100, 1000, 2000}, {0, 1000, 1000}, {50, 1000, 1500}, {100, 100, 256}, {-5, 1000, 1000}};
  for (const Case& c : cases) {
    StringBuffer buffer(256);
    buffer.setGrowthPercent(c.percent);
    buffer.reserve(c.size);
    EXPECT_EQ(buffer.capacity(), c.expected) << c.percent << " " << c.size;
  }
  StringBuffer negative(1);
  negative.setGrowthPercent(-5);
  EXPECT_EQ(negative.growthPercent(), 0);
}

TEST(StringBufferTest, ReserveExactlyTakesNoHeadroomAndNeverShrinks) {
  StringBuffer buffer("abc");
  buffer.setGrowthPercent(100);
  buffer.reserveExactly(1000);
  EXPECT_EQ(buffer.capacity(), 1000);
  EXPECT_STREQ(buffer.text(), "abc");
  buffer.reserveExactly(500);
  EXPECT_EQ(buffer.capacity(), 1000);
  buffer.reserveExactly(int64_t{StringBuffer::kMaxCapacity} + 1);
  EXPECT_EQ(buffer.text(), nullptr);
}

TEST(StringBufferTest, ReserveKeepsContent) {
  StringBuffer buffer("abc");
  buffer.setGrowthPercent(100);
  buffer.reserve(1000);
  EXPECT_STREQ(buffer.text(), "abc");
  EXPECT_EQ(buffer.length(), 3);
}

TEST(StringBufferTest, SizesBeyondWhatABufferCanHoldFailWithoutOverflow) {
  // With 100 percent growth the old 32-bit formula overflowed past about
  // 21 million characters; this must simply fail or succeed, never shrink.
  StringBuffer big(16);
  big.setGrowthPercent(100);
  big.reserve(int64_t{1} << 31);
  EXPECT_EQ(big.text(), nullptr);
  EXPECT_EQ(big.length(), 0);

  StringBuffer ok(16);
  ok.setGrowthPercent(100);
  ok.reserve(22 * 1000 * 1000);
  ASSERT_NE(ok.text(), nullptr);
  EXPECT_EQ(ok.capacity(), 44 * 1000 * 1000);

  big.reset(64);
  ASSERT_NE(big.text(), nullptr);
  EXPECT_EQ(big.capacity(), 64);
  EXPECT_STREQ(big.text(), "");
}

// Growth stops at the largest capacity, 2^31 - 2, instead of passing it and
// failing: doubling a buffer of a little over a gigabyte, appending, and
// appending one character all end there, and content up to that capacity
// has its place. Only what cannot fit is refused. Such buffers are pages of
// their own, of which only those written are resident: extend() writes
// nothing but the terminator, so each buffer here holds a few pages, not
// two gigabytes.
TEST(StringBufferTest, GrowthStopsAtTheLargestCapacity) {
  constexpr int32_t kMax = StringBuffer::kMaxCapacity;
  EXPECT_EQ(kMax, 2147483646);

  StringBuffer doubled(16);
  doubled.setGrowthPercent(100);
  doubled.append("head");
  doubled.reserve(int64_t{1100} << 20);
  ASSERT_NE(doubled.text(), nullptr) << "a reserve that fits is never refused for its headroom";
  EXPECT_EQ(doubled.capacity(), kMax);
  ASSERT_NE(doubled.extend(kMax - 10 - doubled.length()), nullptr);
  doubled.append("0123456789");
  ASSERT_NE(doubled.text(), nullptr) << "content of exactly the largest capacity fits";
  EXPECT_EQ(doubled.length(), kMax);
  EXPECT_EQ(std::string(doubled.text(), 4), "head");
  EXPECT_STREQ(doubled.text() + kMax - 10, "0123456789");
  doubled.appendChar('x');
  EXPECT_EQ(doubled.text(), nullptr) << "one character more cannot fit";

  StringBuffer appended(kMax - 50);
  ASSERT_NE(appended.extend(kMax - 60), nullptr);
  const std::string piece(55, 'p');
  appended.append(piece.c_str());
  ASSERT_NE(appended.text(), nullptr);
  EXPECT_EQ(appended.capacity(), kMax);
  EXPECT_EQ(appended.length(), kMax - 5);
  appended.append("123456");
  EXPECT_EQ(appended.text(), nullptr);

  StringBuffer characters(kMax - 5);
  ASSERT_NE(characters.extend(kMax - 5), nullptr);
  characters.appendChar('c');
  ASSERT_NE(characters.text(), nullptr);
  EXPECT_EQ(characters.capacity(), kMax);
  EXPECT_EQ(characters.text()[kMax - 5], 'c');

  StringBuffer beyond(16);
  beyond.reserve(int64_t{kMax} + 1);
  EXPECT_EQ(beyond.text(), nullptr);
}

// A large buffer keeps its storage in pages of its own: the content must
// survive the move into them, their growth and a copy.
TEST(StringBufferTest, LargeBuffersKeepTheirContentAcrossEveryChangeOfStorage) {
  std::string expected;
  for (int i = 0; expected.size() < 3u * 1024 * 1024; ++i) expected += "row " + std::to_string(i) + ";";
  StringBuffer buffer(64);
  for (size_t at = 0; at < expected.size(); at += 1000) {
    std::string piece = expected.substr(at, 1000);
    buffer.append(piece.c_str(), static_cast<int32_t>(piece.size()));
  }
  ASSERT_NE(buffer.text(), nullptr);
  EXPECT_EQ(std::string(buffer.text(), buffer.length()), expected);

  buffer.setGrowthPercent(100);
  buffer.reserve(40 * 1000 * 1000);
  ASSERT_NE(buffer.text(), nullptr);
  EXPECT_EQ(buffer.capacity(), 80 * 1000 * 1000);
  EXPECT_EQ(std::string(buffer.text(), buffer.length()), expected);
  buffer.text()[buffer.capacity()] = 'x';  // the whole capacity and the terminator's place are writable

  StringBuffer copy(buffer);
  ASSERT_NE(copy.text(), nullptr);
  EXPECT_EQ(std::string(copy.text(), copy.length()), expected);

  buffer.reset(64);
  ASSERT_NE(buffer.text(), nullptr);
  EXPECT_EQ(buffer.capacity(), 64);
  EXPECT_STREQ(buffer.text(), "");
}

TEST(StringBufferTest, ShrinkGivesBackStorageAndKeepsTheContent) {
  StringBuffer buffer(1000);
  buffer.append("kept");
  buffer.shrink(64);
  EXPECT_EQ(buffer.capacity(), 64);
  EXPECT_STREQ(buffer.text(), "kept");
  buffer.shrink(128);
  EXPECT_EQ(buffer.capacity(), 64) << "a shrink never grows";
  buffer.shrink(3);
  EXPECT_EQ(buffer.capacity(), 64) << "the content does not fit in 3";
  buffer.shrink(4);
  EXPECT_EQ(buffer.capacity(), 4);
  EXPECT_STREQ(buffer.text(), "kept");
  buffer.append("!");
  EXPECT_STREQ(buffer.text(), "kept!");
}

TEST(StringBufferTest, AssignAndSetLength) {
  StringBuffer buffer(2);
  buffer.assign("hello world");
  EXPECT_STREQ(buffer.text(), "hello world");
  buffer.assign("abc", 2);
  EXPECT_STREQ(buffer.text(), "ab");
  buffer.assign(static_cast<const char*>(nullptr));
  EXPECT_STREQ(buffer.text(), "");

  StringBuffer other("xyz");
  buffer.assign(other);
  EXPECT_STREQ(buffer.text(), "xyz");
  int32_t capacity = buffer.capacity();
  buffer.setLength(1);
  EXPECT_STREQ(buffer.text(), "x");
  buffer.setLength(5);  // beyond the length: no change
  EXPECT_STREQ(buffer.text(), "x");
  buffer.setLength(0);
  EXPECT_STREQ(buffer.text(), "");
  EXPECT_EQ(buffer.capacity(), capacity);
}

TEST(StringBufferTest, Searches) {
  StringBuffer empty;
  EXPECT_EQ(empty.find(""), -1);
  EXPECT_EQ(empty.find("<dataResponse"), -1);

  StringBuffer text("abc;def;");
  EXPECT_EQ(text.find("def"), 4);
  EXPECT_EQ(text.find("abc", 1), -1);
  EXPECT_EQ(text.find("c", 8), -1);  // from == length
  EXPECT_EQ(text.find("c", -1), -1);
  EXPECT_EQ(text.findChar(';'), 3);
  EXPECT_EQ(text.findChar(';', 4), 7);
  EXPECT_EQ(text.findChar('x'), -1);
  EXPECT_EQ(text.findFirstOf("fe", 0), 5);
  EXPECT_EQ(text.findFirstOf("x", 0), -1);
  EXPECT_EQ(text.findFirstNotOf("abc", 0), 3);
  EXPECT_EQ(text.findFirstNotOf("abcdef;", 0), -1);
}

TEST(StringBufferTest, Substring) {
  StringBuffer text("hello");
  EXPECT_STREQ(text.substring(1).text(), "ello");
  EXPECT_STREQ(text.substring(1, 2).text(), "el");
  StringBuffer outside = text.substring(5);
  EXPECT_STREQ(outside.text(), "");
  EXPECT_EQ(outside.capacity(), 31);
  EXPECT_EQ(text.substring(-1).capacity(), 31);
}

TEST(StringBufferTest, ToUpperTouchesOnlyAsciiLetters) {
  StringBuffer text("tRuE 1-z\xe9\xff");
  text.toUpper();
  EXPECT_STREQ(text.text(), "TRUE 1-Z\xe9\xff");
}

}  // namespace
