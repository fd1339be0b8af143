// Helpers for the tests that run agent_sim as a program: a scratch folder
// that is removed afterwards, and running a command with its output,
// exit code and duration.
#ifndef KV_TESTS_TOOLS_SIM_RUNNER_H
#define KV_TESTS_TOOLS_SIM_RUNNER_H

#include <string>

#include "support/temp_folder.h"

struct CommandRun {
  int exitCode;  // -1 when the shell could not be run or the command was killed
  std::string output;  // standard output and standard error together
  double seconds;
};

// Runs `command` with /bin/sh, standard input from /dev/null.
CommandRun runCommand(const std::string& command);

// The text in single quotes for /bin/sh.
std::string shellQuoted(const std::string& text);

// The scratch folder of a test: write(name, text) hands back the file's path.
using ScratchFolder = TempFolder;

#endif  // KV_TESTS_TOOLS_SIM_RUNNER_H
