// SPDX-License-Identifier: Apache-2.0
// The prompt on POSIX: poll() on standard input and the connection at once;
// the LineEditor takes the typed bytes.
#include "prompt_input.h"

#include <poll.h>
#include <unistd.h>

#include "line_editor.h"

struct PromptInput::Typing {
  explicit Typing(const char* prompt) : editor(prompt) {}
  LineEditor editor;
};

PromptInput::PromptInput(const char* prompt) : typing_(new Typing(prompt)) {}

PromptInput::~PromptInput() { delete typing_; }

bool PromptInput::interactive() { return isatty(STDIN_FILENO) != 0; }

PromptInput::Event PromptInput::wait(const LineConnection& connection, std::string* line) {
  LineEditor& editor = typing_->editor;
  for (;;) {
    if (connection.holdsLine()) {
      editor.hide();
      return Event::kProvider;
    }
    editor.show();
    // Both the typed input and the provider's connection are watched, with no timeout (-1), so the
    // prompt stays shown while nothing happens.
    pollfd watch[2] = {{STDIN_FILENO, POLLIN, 0}, {static_cast<int>(connection.handle()), POLLIN, 0}};
    // A failed poll(), such as one interrupted by a signal, just waits again.
    if (::poll(watch, 2, -1) < 0) continue;
    // The provider is checked before the keyboard, so its output is shown even when input is also
    // ready.
    if (watch[1].revents != 0) {
      editor.hide();
      return Event::kProvider;
    }
    if (watch[0].revents == 0) continue;
    switch (editor.readInput(line)) {
      case LineEditor::Input::kLine:
        return Event::kLine;
      case LineEditor::Input::kEnd:
        return Event::kEnd;
      // Part of a line, or an editing key, was taken. The loop shows the prompt again and keeps
      // waiting.
      case LineEditor::Input::kPending:
        break;
    }
  }
}
