// SPDX-License-Identifier: Apache-2.0
// The line editor on libedit, through its readline interface in callback
// mode: libedit reads a character each time standard input is readable and
// hands over the line when it is complete. libedit's callback keeps no
// pointer of ours, so the line it hands over goes through the one editor
// of the process.
#include "line_editor.h"

#include <cstdio>
#include <cstdlib>
#include <editline/readline.h>

#include "line_editing.h"

namespace {

struct Entered {
  std::string line;
  bool complete = false;
  bool ended = false;
  std::string newest;  // the newest line of the history
};

Entered entered;

// Takes the line that libedit completed (null at the end of the input).
// The handler is removed, so that libedit shows no prompt while the line's
// command runs; show() puts it back.
void takeLine(char* text) {
  rl_callback_handler_remove();
  if (text == nullptr) {
    entered.ended = true;
    return;
  }
  entered.line = text;
  entered.complete = true;
  if (joinsHistory(entered.line, entered.newest)) {
    add_history(text);
    entered.newest = entered.line;
  }
  std::free(text);
}

}  // namespace

struct LineEditor::State {
  const char* prompt;
  bool installed = false;  // libedit reads for the prompt
  bool shown = false;
};

LineEditor::LineEditor(const char* prompt) : state_(new State{prompt}) {
  rl_readline_name = "agent_sim";
  using_history();
  stifle_history(static_cast<int>(LineEditing::kHistoryLimit));
}

LineEditor::~LineEditor() {
  hide();
  if (state_->installed) rl_callback_handler_remove();
  delete state_;
}

void LineEditor::show() {
  if (state_->shown) return;
  state_->shown = true;
  if (!state_->installed) {
    rl_callback_handler_install(state_->prompt, takeLine);
    state_->installed = true;
    return;
  }
  rl_forced_update_display();
}

void LineEditor::hide() {
  if (!state_->shown) return;
  state_->shown = false;
  std::fputs("\r\x1b[K", rl_outstream != nullptr ? rl_outstream : stdout);
  std::fflush(rl_outstream != nullptr ? rl_outstream : stdout);
}

LineEditor::Input LineEditor::readInput(std::string* line) {
  rl_callback_read_char();
  if (!entered.complete && !entered.ended) return Input::kPending;
  state_->installed = false;
  state_->shown = false;
  if (entered.ended) {
    entered.ended = false;
    std::fputs("\n", stdout);
    std::fflush(stdout);
    return Input::kEnd;
  }
  entered.complete = false;
  *line = entered.line;
  return Input::kLine;
}
