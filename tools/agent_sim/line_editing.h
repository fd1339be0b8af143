// SPDX-License-Identifier: Apache-2.0
// LineEditing: the line being typed at agent_sim's prompt and the lines
// typed before it, changed by the keys of a terminal. The bytes that the
// terminal sends are fed one at a time; the escape sequences of the arrow
// keys, Home, End and Delete are put together here. The cursor never stands
// inside a UTF-8 character, nor between a character and the marks that
// combine with it. The built-in line editor draws what this holds.
//
// Keys: printable characters go in at the cursor; Left, Right (Ctrl-B,
// Ctrl-F), Home and End (Ctrl-A, Ctrl-E) move it; Backspace and Delete take
// out one character, Ctrl-U all before the cursor, Ctrl-K all after it,
// Ctrl-W the word before it; Up and Down (Ctrl-P, Ctrl-N) step through the
// history; Enter ends the line; Ctrl-D ends the input on an empty line and
// deletes otherwise; Ctrl-L asks for the line to be drawn again. Other
// control keys are passed over.
#ifndef KV_TOOLS_AGENT_SIM_LINE_EDITING_H
#define KV_TOOLS_AGENT_SIM_LINE_EDITING_H

#include <cstddef>
#include <string>
#include <vector>

// Whether a line entered joins the history whose newest line is `newest`
// ("" for none): a blank line does not, nor the same line twice in a row.
bool joinsHistory(const std::string& line, const std::string& newest);

class LineEditing {
 public:
  enum class Outcome {
    kUnchanged,  // nothing to draw again
    kChanged,    // the line or the cursor changed
    kLine,       // Enter: takeLine() hands out the line
    kEnd,        // Ctrl-D on an empty line
  };

  // The most lines the history keeps; the oldest go first.
  static constexpr size_t kHistoryLimit = 1000;

  Outcome feed(char byte);

  const std::string& text() const { return text_; }
  // A byte offset into text().
  size_t cursor() const { return cursor_; }

  // The line that Enter ended. It joins the history, unless it is blank or
  // the same as the newest line there; the next line starts empty.
  std::string takeLine();

 private:
  Outcome feedSequence(char byte);
  Outcome insert(char byte);
  Outcome moveTo(size_t position);
  Outcome erase(size_t from, size_t to);
  Outcome recall(size_t index);
  size_t previousStop(size_t position) const;
  size_t nextStop(size_t position) const;

  std::string text_;
  size_t cursor_ = 0;
  int continuationsDue_ = 0;     // bytes still to come of the character being typed
  std::string sequence_;         // an escape sequence not complete yet
  std::vector<std::string> history_;
  size_t recalled_ = 0;          // the history line shown; history_.size() for the one being typed
  std::string draft_;            // the line being typed while a history line is shown
};

#endif  // KV_TOOLS_AGENT_SIM_LINE_EDITING_H
