// SPDX-License-Identifier: Apache-2.0
// PromptInput: the lines typed at the simulator's prompt, waited for
// together with what the provider sends, so that the provider's messages
// show while nothing is typed. Each system has its half
// (prompt_input_posix.cpp with the LineEditor, prompt_input_windows.cpp
// with the console's own line editing).
#ifndef KV_TOOLS_AGENT_SIM_PROMPT_INPUT_H
#define KV_TOOLS_AGENT_SIM_PROMPT_INPUT_H

#include <string>

#include "agent_side/line_connection.h"

class PromptInput {
 public:
  enum class Event { kLine, kProvider, kEnd };

  // `prompt` must outlive the object.
  explicit PromptInput(const char* prompt);
  // Leaves the terminal as it was.
  ~PromptInput();
  PromptInput(const PromptInput&) = delete;
  PromptInput& operator=(const PromptInput&) = delete;

  // Whether standard input is a terminal, where a person types commands.
  static bool interactive();

  // Shows the prompt, unless it shows already, and waits until a whole line
  // was typed (into `line`, without its line feed), the provider's
  // connection has something to read, or the input ended (a last line
  // without a line feed is handed out first). Before kProvider the prompt
  // is taken off its line, so that what the caller writes next stands on
  // lines of its own; the next wait() shows it again, with what was typed.
  Event wait(const LineConnection& connection, std::string* line);

 private:
  struct Typing;
  Typing* typing_;
};

#endif  // KV_TOOLS_AGENT_SIM_PROMPT_INPUT_H
