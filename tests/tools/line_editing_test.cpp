// SPDX-License-Identifier: Apache-2.0
// The built-in line editor's keys, on the line and on the history, fed as
// a terminal sends them.
#include "line_editing.h"

#include <gtest/gtest.h>

namespace {

const std::string kLeft = "\x1b[D";
const std::string kRight = "\x1b[C";
const std::string kUp = "\x1b[A";
const std::string kDown = "\x1b[B";
const std::string kHome = "\x1b[H";
const std::string kEnd = "\x1b[F";
const std::string kDelete = "\x1b[3~";

// Feeds every key; the outcome of the last one.
LineEditing::Outcome type(LineEditing& editing, const std::string& keys) {
  LineEditing::Outcome outcome = LineEditing::Outcome::kUnchanged;
  for (char key : keys) outcome = editing.feed(key);
  return outcome;
}

// The line with a | where the cursor stands.
std::string shown(const LineEditing& editing) {
  std::string text = editing.text();
  return text.insert(editing.cursor(), "|");
}

TEST(LineEditing, KeysEditTheLineAtTheCursor) {
  struct Case {
    std::string keys;
    std::string shown;
  } cases[] = {
      {"data Disk", "data Disk|"},
      {"dta" + kLeft + kLeft + "a", "da|ta"},
      {"ata" + kHome + "d" + kEnd + "!", "data!|"},
      {"ata\x01" "d\x05" "!", "data!|"},                        // Ctrl-A, Ctrl-E
      {"abc\x02\x02\x06", "ab|c"},                              // Ctrl-B, Ctrl-F
      {"abc" + kLeft + "\x7f", "a|c"},                          // Backspace
      {"abc" + kHome + kDelete, "|bc"},
      {"abc" + kHome + "\x04", "|bc"},                          // Ctrl-D on a line deletes
      {"data Disk" + kLeft + kLeft + "\x0b", "data Di|"},       // Ctrl-K
      {"data Disk" + kLeft + kLeft + "\x15", "|sk"},            // Ctrl-U
      {"data  Disk  \x17", "data  |"},                          // Ctrl-W
      {kLeft + "\x7f" + kDelete + "a" + kRight + kRight, "a|"},  // nothing to move over or take out
      {"a\x1b[1;5Cb\x1b[5~c\x1b" "bd\x07\tz", "abcdz|"},       // other keys and sequences are passed over
      {"x\x1b[1~y\x1b[4~z\x1bOHw\x1bOFv", "wyxzv|"},            // the other forms of Home and End
  };
  for (const Case& c : cases) {
    LineEditing editing;
    type(editing, c.keys);
    EXPECT_EQ(shown(editing), c.shown) << testing::PrintToString(c.keys);
  }
}

// The cursor steps over a whole character, and over the marks that combine
// with it; Backspace takes out as much.
TEST(LineEditing, TheCursorNeverStandsInsideACharacter) {
  const std::string e = "\xC3\xA9";               // é, two bytes
  const std::string day = "\xE6\x97\xA5";         // 日, three bytes
  const std::string accented = "e\xCC\x81";      // e and a combining acute accent
  struct Case {
    std::string keys;
    std::string shown;
  } cases[] = {
      {e + day + kLeft, e + "|" + day},
      {e + day + kLeft + kLeft, "|" + e + day},
      {e + day + "\x7f", e + "|"},
      {"a" + accented + "b" + kLeft + kLeft, "a|" + accented + "b"},
      {"a" + accented + "\x7f", "a|"},
      {"a" + accented + "b" + kHome + kRight + kRight, "a" + accented + "|b"},
      {"a" + accented + kHome + kRight + kDelete, "a|"},
  };
  for (const Case& c : cases) {
    LineEditing editing;
    type(editing, c.keys);
    EXPECT_EQ(shown(editing), c.shown) << testing::PrintToString(c.keys);
  }
}

TEST(LineEditing, TheLineIsRedrawnOnlyOnceACharacterIsWhole) {
  LineEditing editing;
  EXPECT_EQ(editing.feed('\xE6'), LineEditing::Outcome::kUnchanged);
  EXPECT_EQ(editing.feed('\x97'), LineEditing::Outcome::kUnchanged);
  EXPECT_EQ(editing.feed('\xA5'), LineEditing::Outcome::kChanged);
  EXPECT_EQ(editing.feed('\x1b'), LineEditing::Outcome::kUnchanged);
  EXPECT_EQ(editing.feed('['), LineEditing::Outcome::kUnchanged);
  EXPECT_EQ(editing.feed('D'), LineEditing::Outcome::kChanged);
  EXPECT_EQ(editing.feed('\x0c'), LineEditing::Outcome::kChanged) << "Ctrl-L draws again";
}

TEST(LineEditing, EnterHandsOutTheLineAndCtrlDOnAnEmptyLineEndsTheInput) {
  LineEditing editing;
  EXPECT_EQ(type(editing, "data Disk\r"), LineEditing::Outcome::kLine);
  EXPECT_EQ(editing.takeLine(), "data Disk");
  EXPECT_EQ(shown(editing), "|");
  EXPECT_EQ(type(editing, "x\n"), LineEditing::Outcome::kLine);
  EXPECT_EQ(editing.takeLine(), "x");
  EXPECT_EQ(editing.feed('\x04'), LineEditing::Outcome::kEnd);
}

// Up and Down step through the lines entered before, newest first, and
// back to the line being typed; blank lines and a line entered twice in a
// row are kept once.
TEST(LineEditing, UpAndDownStepThroughTheHistory) {
  LineEditing editing;
  for (const char* line : {"start Disk\r", "data Disk\r", "   \r", "data Disk\r", "stop Disk\r"}) {
    ASSERT_EQ(type(editing, line), LineEditing::Outcome::kLine);
    editing.takeLine();
  }
  type(editing, "wa");
  struct Step {
    std::string keys;
    std::string shown;
  } steps[] = {
      {kUp, "stop Disk|"},  {kUp, "data Disk|"}, {"\x10", "start Disk|"}, {kUp, "start Disk|"},
      {kDown, "data Disk|"}, {"\x0e", "stop Disk|"}, {kDown, "wa|"},      {kDown, "wa|"},
  };
  for (const Step& step : steps) {
    type(editing, step.keys);
    EXPECT_EQ(shown(editing), step.shown) << testing::PrintToString(step.keys);
  }
  type(editing, kUp + kUp + "!\r");
  EXPECT_EQ(editing.takeLine(), "data Disk!");
  type(editing, kUp);
  EXPECT_EQ(shown(editing), "data Disk!|") << "an edited line joins the history as entered";
}

TEST(LineEditing, TheHistoryKeepsTheNewestLines) {
  LineEditing editing;
  for (size_t i = 0; i < LineEditing::kHistoryLimit + 5; i++) {
    type(editing, "line " + std::to_string(i) + "\r");
    editing.takeLine();
  }
  for (size_t i = 0; i < LineEditing::kHistoryLimit + 5; i++) type(editing, kUp);
  EXPECT_EQ(shown(editing), "line 5|");
}

}  // namespace
