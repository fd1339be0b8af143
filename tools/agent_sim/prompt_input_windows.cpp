// SPDX-License-Identifier: Apache-2.0
// The prompt on Windows, where a console and a socket cannot be waited for
// together: a thread reads standard input line by line (with ReadFile, so
// that it holds no lock of the C runtime that the program's exit would
// wait for) and hands the lines over; the main thread looks at them between
// short waits on the connection. The console edits the line being typed
// and keeps the history of lines typed before (arrow keys, F7).
#include "prompt_input.h"

#include <windows.h>

#include <cstdio>
#include <deque>
#include <io.h>
#include <mutex>
#include <thread>

namespace {

constexpr int kSliceMilliseconds = 50;

// The lines read so far, and whether the input has ended.
struct TypedLines {
  std::mutex mutex;
  std::deque<std::string> lines;
  bool ended = false;
};

void readLines(TypedLines* typed) {
  HANDLE input = GetStdHandle(STD_INPUT_HANDLE);
  std::string line;
  char c;
  DWORD count = 0;
  for (;;) {
    bool read = ReadFile(input, &c, 1, &count, nullptr) && count == 1;
    std::lock_guard<std::mutex> lock(typed->mutex);
    if (!read) {
      if (!line.empty()) typed->lines.push_back(line);
      typed->ended = true;
      return;
    }
    if (c == '\r') continue;
    if (c != '\n') {
      line += c;
      continue;
    }
    typed->lines.push_back(line);
    line.clear();
  }
}

TypedLines* startReading() {
  // Lives as long as the program: the reading thread may still wait for a
  // key when the program ends.
  TypedLines* typed = new TypedLines;
  std::thread(readLines, typed).detach();
  return typed;
}

}  // namespace

struct PromptInput::Typing {
  const char* prompt;
  bool shown = false;
};

PromptInput::PromptInput(const char* prompt) : typing_(new Typing{prompt}) {}

PromptInput::~PromptInput() { delete typing_; }

bool PromptInput::interactive() { return _isatty(_fileno(stdin)) != 0; }

PromptInput::Event PromptInput::wait(const LineConnection& connection, std::string* line) {
  static TypedLines* typed = startReading();
  if (!typing_->shown) {
    std::fputs(typing_->prompt, stdout);
    std::fflush(stdout);
    typing_->shown = true;
  }
  for (;;) {
    {
      std::lock_guard<std::mutex> lock(typed->mutex);
      if (!typed->lines.empty()) {
        *line = typed->lines.front();
        typed->lines.pop_front();
        typing_->shown = false;
        return Event::kLine;
      }
      if (typed->ended) {
        std::fputs("\n", stdout);
        typing_->shown = false;
        return Event::kEnd;
      }
    }
    if (connection.holdsLine() || connection.waitReadable(kSliceMilliseconds)) {
      // The console's echo of what was typed stays; the provider's lines go
      // below it.
      std::fputs("\n", stdout);
      typing_->shown = false;
      return Event::kProvider;
    }
  }
}
