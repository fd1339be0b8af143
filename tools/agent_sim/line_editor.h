// SPDX-License-Identifier: Apache-2.0
// LineEditor: the line typed at agent_sim's prompt on a terminal, with
// editing and a history of the lines typed before. It draws the prompt and
// the line on standard output and is handed standard input's bytes as they
// come, so that the caller can wait for the provider's connection at the
// same time. Two builds: on Debian's libedit where that was found at build
// time (line_editor_libedit.cpp), otherwise a small one of its own
// (line_editor_builtin.cpp). Windows has neither: its console edits the
// line and keeps the history itself.
#ifndef KV_TOOLS_AGENT_SIM_LINE_EDITOR_H
#define KV_TOOLS_AGENT_SIM_LINE_EDITOR_H

#include <string>

class LineEditor {
 public:
  enum class Input {
    kPending,  // the line is not complete yet
    kLine,     // a line was entered
    kEnd,      // the input ended (Ctrl-D on an empty line, or its end)
  };

  // `prompt` must outlive the editor. Nothing is drawn yet.
  explicit LineEditor(const char* prompt);
  // Takes the prompt off the screen and leaves the terminal as it was.
  ~LineEditor();
  LineEditor(const LineEditor&) = delete;
  LineEditor& operator=(const LineEditor&) = delete;

  // Draws the prompt and the line typed so far, unless they show.
  void show();
  // Takes them off the screen, so that other lines can be written; what
  // was typed is kept for the next show().
  void hide();
  // Reads what standard input has ready; call it when that is readable.
  // With kLine the line is in `*line`, without its line feed, and has
  // joined the history; after kLine and kEnd the prompt no longer shows and
  // the cursor stands at the start of a new line.
  Input readInput(std::string* line);

 private:
  struct State;
  State* state_;
};

#endif  // KV_TOOLS_AGENT_SIM_LINE_EDITOR_H
