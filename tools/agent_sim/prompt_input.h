// SPDX-License-Identifier: Apache-2.0
// PromptInput: the lines typed at the simulator's prompt, waited for
// together with what the provider sends, so that the provider's messages
// show while nothing is typed. Each system has its half
// (prompt_input_posix.cpp, prompt_input_windows.cpp).
#ifndef KV_TOOLS_AGENT_SIM_PROMPT_INPUT_H
#define KV_TOOLS_AGENT_SIM_PROMPT_INPUT_H

#include <string>

#include "agent_side/line_connection.h"

class PromptInput {
 public:
  enum class Event { kLine, kProvider, kEnd };

  PromptInput() = default;
  PromptInput(const PromptInput&) = delete;
  PromptInput& operator=(const PromptInput&) = delete;

  // Whether standard input is a terminal, where a person types commands.
  static bool interactive();

  // Waits until a whole line was typed (into `line`, without its line
  // feed), the provider's connection has something to read, or the input
  // ended (a last line without a line feed is handed out first).
  Event wait(const LineConnection& connection, std::string* line);
};

#endif  // KV_TOOLS_AGENT_SIM_PROMPT_INPUT_H
