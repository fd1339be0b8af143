// SPDX-License-Identifier: Apache-2.0
// The prompt on POSIX: poll() on standard input and the connection at once.
#include "prompt_input.h"

#include <cstdio>
#include <poll.h>
#include <unistd.h>

bool PromptInput::interactive() { return isatty(STDIN_FILENO) != 0; }

PromptInput::Event PromptInput::wait(const LineConnection& connection, std::string* line) {
  for (;;) {
    if (connection.holdsLine()) return Event::kProvider;
    pollfd watch[2] = {{STDIN_FILENO, POLLIN, 0}, {static_cast<int>(connection.handle()), POLLIN, 0}};
    if (::poll(watch, 2, -1) < 0) continue;
    if (watch[1].revents != 0) return Event::kProvider;
    if (watch[0].revents == 0) continue;
    int c;
    line->clear();
    while ((c = std::getchar()) != EOF && c != '\n') *line += static_cast<char>(c);
    return c == EOF && line->empty() ? Event::kEnd : Event::kLine;
  }
}
