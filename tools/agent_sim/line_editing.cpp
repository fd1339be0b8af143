// SPDX-License-Identifier: Apache-2.0
// LineEditing: keys, escape sequences, cursor stops and the history.
#include "line_editing.h"

#include "display_cells.h"

namespace {

constexpr char kEscape = '\x1b';

constexpr char control(char letter) { return static_cast<char>(letter & 0x1f); }

bool isContinuation(char byte) { return (static_cast<unsigned char>(byte) & 0xC0) == 0x80; }

// The continuation bytes that follow a UTF-8 lead byte.
int continuationsAfter(char byte) {
  unsigned char lead = static_cast<unsigned char>(byte);
  if (lead >= 0xF0) return 3;
  if (lead >= 0xE0) return 2;
  if (lead >= 0xC0) return 1;
  return 0;
}

bool isBlank(char byte) { return byte == ' ' || byte == '\t'; }

}  // namespace

bool joinsHistory(const std::string& line, const std::string& newest) {
  for (char byte : line) {
    if (!isBlank(byte)) return line != newest;
  }
  return false;
}

LineEditing::Outcome LineEditing::feed(char byte) {
  if (!sequence_.empty()) return feedSequence(byte);
  unsigned char value = static_cast<unsigned char>(byte);
  if (value >= 0x20 && value != 0x7f) return insert(byte);
  switch (byte) {
    case kEscape:
      sequence_ = byte;
      return Outcome::kUnchanged;
    case '\r':
    case '\n':
      return Outcome::kLine;
    case control('D'):
      if (text_.empty()) return Outcome::kEnd;
      return erase(cursor_, nextStop(cursor_));
    case '\x7f':
    case control('H'):
      return erase(previousStop(cursor_), cursor_);
    case control('A'):
      return moveTo(0);
    case control('E'):
      return moveTo(text_.size());
    case control('B'):
      return moveTo(previousStop(cursor_));
    case control('F'):
      return moveTo(nextStop(cursor_));
    case control('U'):
      return erase(0, cursor_);
    case control('K'):
      return erase(cursor_, text_.size());
    case control('W'): {
      size_t start = cursor_;
      while (start > 0 && isBlank(text_[start - 1])) start--;
      while (start > 0 && !isBlank(text_[start - 1])) start--;
      return erase(start, cursor_);
    }
    case control('P'):
      return recall(recalled_ - 1);
    case control('N'):
      return recall(recalled_ + 1);
    case control('L'):
      return Outcome::kChanged;
    default:
      return Outcome::kUnchanged;
  }
}

// ESC [ parameters final, or ESC O final. A sequence that is not one of
// the keys above is passed over whole.
LineEditing::Outcome LineEditing::feedSequence(char byte) {
  if (sequence_.size() == 1) {
    if (byte == '[' || byte == 'O') {
      sequence_ += byte;
    } else {
      sequence_.clear();  // ESC and a key: Alt and that key, which has no use here
    }
    return Outcome::kUnchanged;
  }
  unsigned char value = static_cast<unsigned char>(byte);
  if (sequence_[1] == '[' && value >= 0x30 && value <= 0x3f) {
    sequence_ += byte;
    return Outcome::kUnchanged;
  }
  std::string parameters = sequence_.substr(2);
  sequence_.clear();
  switch (byte) {
    case 'A':
      return recall(recalled_ - 1);
    case 'B':
      return recall(recalled_ + 1);
    case 'C':
      return moveTo(nextStop(cursor_));
    case 'D':
      return moveTo(previousStop(cursor_));
    case 'H':
      return moveTo(0);
    case 'F':
      return moveTo(text_.size());
    case '~':
      if (parameters == "1" || parameters == "7") return moveTo(0);
      if (parameters == "4" || parameters == "8") return moveTo(text_.size());
      if (parameters == "3") return erase(cursor_, nextStop(cursor_));
      return Outcome::kUnchanged;
    default:
      return Outcome::kUnchanged;
  }
}

// A character's bytes go in one by one; the line is drawn again once the
// character is whole.
LineEditing::Outcome LineEditing::insert(char byte) {
  if (isContinuation(byte)) {
    if (continuationsDue_ == 0) return Outcome::kUnchanged;  // a stray one
    continuationsDue_--;
  } else {
    continuationsDue_ = continuationsAfter(byte);
  }
  text_.insert(cursor_, 1, byte);
  cursor_++;
  return continuationsDue_ == 0 ? Outcome::kChanged : Outcome::kUnchanged;
}

LineEditing::Outcome LineEditing::moveTo(size_t position) {
  if (position == cursor_) return Outcome::kUnchanged;
  cursor_ = position;
  return Outcome::kChanged;
}

LineEditing::Outcome LineEditing::erase(size_t from, size_t to) {
  if (from >= to) return Outcome::kUnchanged;
  text_.erase(from, to - from);
  cursor_ = from;
  return Outcome::kChanged;
}

// Shows history line `index`, or the line being typed for history_.size();
// an index before the first wraps to a large number and is passed over.
LineEditing::Outcome LineEditing::recall(size_t index) {
  if (index > history_.size() || index == recalled_) return Outcome::kUnchanged;
  if (recalled_ == history_.size()) draft_ = text_;
  recalled_ = index;
  text_ = index == history_.size() ? draft_ : history_[index];
  cursor_ = text_.size();
  return Outcome::kChanged;
}

// The stop before `position`: the start of the character before it, and
// of the character that the marks there combine with.
size_t LineEditing::previousStop(size_t position) const {
  while (position > 0) {
    position--;
    while (position > 0 && isContinuation(text_[position])) position--;
    char32_t codePoint = 0;
    if (decodeCharacter(text_, position, &codePoint) == 0 || characterCells(codePoint) != 0) break;
  }
  return position;
}

// The stop after `position`: past the character there and the marks that
// combine with it.
size_t LineEditing::nextStop(size_t position) const {
  if (position >= text_.size()) return text_.size();
  for (position++; position < text_.size(); position++) {
    if (isContinuation(text_[position])) continue;
    char32_t codePoint = 0;
    if (decodeCharacter(text_, position, &codePoint) == 0 || characterCells(codePoint) != 0) break;
  }
  return position;
}

std::string LineEditing::takeLine() {
  std::string line = text_;
  if (joinsHistory(line, history_.empty() ? std::string() : history_.back())) {
    history_.push_back(line);
    if (history_.size() > kHistoryLimit) history_.erase(history_.begin());
  }
  text_.clear();
  cursor_ = 0;
  continuationsDue_ = 0;
  recalled_ = history_.size();
  draft_.clear();
  return line;
}
