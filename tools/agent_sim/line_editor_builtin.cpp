// SPDX-License-Identifier: Apache-2.0
// The built-in line editor, for builds without libedit: LineEditing on a
// terminal switched to reading key by key while the prompt shows, drawn
// again with ANSI sequences after each key that changes it. A terminal
// that cannot take those sequences (TERM unset or "dumb") keeps its own
// line reading, and only the history of whole lines is lost there. A
// signal that ends the program while the terminal reads key by key puts
// the terminal back first.
#include "line_editor.h"

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <termios.h>
#include <unistd.h>

#include "display_cells.h"
#include "line_editing.h"

namespace {

constexpr int kEndingSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};

// The terminal's settings while no prompt reads key by key, for the
// signal handler, which may not reach the editor's state.
termios savedTerminal;
volatile sig_atomic_t terminalIsRaw = 0;

void restoreAndEnd(int signalNumber) {
  if (terminalIsRaw != 0) tcsetattr(STDIN_FILENO, TCSAFLUSH, &savedTerminal);
  std::signal(signalNumber, SIG_DFL);
  std::raise(signalNumber);
}

// Writes past the C library's buffer of standard output, after what that
// buffer holds, so that the prompt comes after the lines written before.
void writeAll(const std::string& text) {
  std::fflush(stdout);
  size_t done = 0;
  while (done < text.size()) {
    ssize_t written = ::write(STDOUT_FILENO, text.data() + done, text.size() - done);
    if (written <= 0) return;
    done += static_cast<size_t>(written);
  }
}

bool drawsOnTheTerminal() {
  const char* terminal = std::getenv("TERM");
  return isatty(STDIN_FILENO) && isatty(STDOUT_FILENO) && terminal != nullptr && *terminal != '\0' &&
         std::strcmp(terminal, "dumb") != 0;
}

}  // namespace

struct LineEditor::State {
  State(const char* text, bool onTheTerminal) : prompt(text), drawing(onTheTerminal) {}

  const char* prompt;
  bool drawing;  // keys are read one by one and the line drawn here
  bool shown = false;
  LineEditing editing;

  void enterKeyByKey() {
    termios raw = savedTerminal;
    raw.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO | IEXTEN);
    raw.c_iflag &= ~static_cast<tcflag_t>(ICRNL | IXON);
    raw.c_cc[VMIN] = 1;
    raw.c_cc[VTIME] = 0;
    terminalIsRaw = 1;
    tcsetattr(STDIN_FILENO, TCSAFLUSH, &raw);
  }
  void leaveKeyByKey() {
    tcsetattr(STDIN_FILENO, TCSAFLUSH, &savedTerminal);
    terminalIsRaw = 0;
  }
  // The prompt, the line, the rest of the screen line cleared, and the
  // cursor moved back over the cells after it.
  void draw() {
    const std::string& text = editing.text();
    std::string screen = std::string("\r") + prompt + text + "\x1b[K";
    size_t after = displayCells(text.substr(editing.cursor()));
    if (after > 0) screen += "\x1b[" + std::to_string(after) + "D";
    writeAll(screen);
  }
};

LineEditor::LineEditor(const char* prompt) : state_(new State(prompt, drawsOnTheTerminal())) {
  if (!state_->drawing) return;
  tcgetattr(STDIN_FILENO, &savedTerminal);
  for (int signalNumber : kEndingSignals) std::signal(signalNumber, restoreAndEnd);
}

LineEditor::~LineEditor() {
  hide();
  if (state_->drawing) {
    for (int signalNumber : kEndingSignals) std::signal(signalNumber, SIG_DFL);
  }
  delete state_;
}

void LineEditor::show() {
  if (state_->shown) return;
  state_->shown = true;
  if (!state_->drawing) {
    writeAll(state_->prompt);
    return;
  }
  state_->enterKeyByKey();
  state_->draw();
}

void LineEditor::hide() {
  if (!state_->shown) return;
  state_->shown = false;
  if (!state_->drawing) {
    writeAll("\n");
    return;
  }
  writeAll("\r\x1b[K");
  state_->leaveKeyByKey();
}

LineEditor::Input LineEditor::readInput(std::string* line) {
  char byte = 0;
  ssize_t count = ::read(STDIN_FILENO, &byte, 1);
  LineEditing::Outcome outcome = LineEditing::Outcome::kEnd;
  if (count == 1) {
    outcome = state_->editing.feed(byte);
  } else if (!state_->editing.text().empty()) {
    outcome = LineEditing::Outcome::kLine;  // a last line without its line feed
  }
  if (outcome == LineEditing::Outcome::kChanged && state_->drawing) state_->draw();
  if (outcome != LineEditing::Outcome::kLine && outcome != LineEditing::Outcome::kEnd) return Input::kPending;
  // The line stays on the screen as it was entered; the output that
  // follows starts on the next.
  if (state_->drawing) {
    writeAll("\r\n");
    state_->leaveKeyByKey();
  } else if (outcome == LineEditing::Outcome::kEnd) {
    writeAll("\n");
  }
  state_->shown = false;
  if (outcome == LineEditing::Outcome::kEnd) return Input::kEnd;
  *line = state_->editing.takeLine();
  return Input::kLine;
}
