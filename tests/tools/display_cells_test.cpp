// SPDX-License-Identifier: Apache-2.0
// UTF-8 decoding and the cells that characters take on a terminal.
#include "display_cells.h"

#include <gtest/gtest.h>

namespace {

TEST(DisplayCells, DecodesWellFormedCharactersOnly) {
  struct Case {
    std::string bytes;
    size_t length;  // 0: not a character
    char32_t codePoint;
  };
  const Case cases[] = {
      {"a", 1, 'a'},
      {"\xC3\xA9", 2, 0xE9},
      {"\xE6\x97\xA5", 3, 0x65E5},
      {"\xF0\x9F\x98\x80", 4, 0x1F600},
      {"\xF4\x8F\xBF\xBF", 4, 0x10FFFF},
      {"\x80", 0, 0},              // a continuation byte alone
      {"\xC0\x80", 0, 0},          // overlong
      {"\xE0\x80\x80", 0, 0},      // overlong
      {"\xED\xA0\x80", 0, 0},      // a surrogate
      {"\xF4\x90\x80\x80", 0, 0},  // beyond U+10FFFF
      {"\xE6\x97", 0, 0},          // cut off
      {"\xE6\x41\xA5", 0, 0},      // interrupted
      {"\xFF", 0, 0},
  };
  for (const Case& c : cases) {
    char32_t codePoint = 0;
    EXPECT_EQ(decodeCharacter(c.bytes, 0, &codePoint), c.length) << testing::PrintToString(c.bytes);
    EXPECT_EQ(codePoint, c.codePoint) << testing::PrintToString(c.bytes);
  }
  char32_t ignored = 0;
  EXPECT_EQ(decodeCharacter("a", 1, &ignored), 0u);
}

TEST(DisplayCells, WideCharactersTakeTwoCellsAndCombiningMarksNone) {
  struct Case {
    std::string text;
    size_t cells;
  } cases[] = {
      {"", 0},
      {"Epoch", 5},
      {"\xC3\xA9t\xC3\xA9", 3},                  // precomposed accents
      {"e\xCC\x81", 1},                          // e and a combining acute accent
      {"\xE6\x97\xA5\xE6\x9C\xAC", 4},           // two CJK ideographs
      {"\xED\x95\x9C", 2},                       // a Hangul syllable
      {"\xEF\xBC\xA1", 2},                       // a fullwidth A
      {"\xF0\x9F\x98\x80", 2},                   // an emoji
      {"a\xE2\x80\x8D" "b", 2},                  // a zero-width joiner between
      {"\xE2\x9D\xA4\xEF\xB8\x8F", 1},           // a heart and a variation selector
      {"a\xFF" "b", 3},                          // a byte that is not UTF-8 counts one
  };
  for (const Case& c : cases) EXPECT_EQ(displayCells(c.text), c.cells) << c.text;
}

}  // namespace
