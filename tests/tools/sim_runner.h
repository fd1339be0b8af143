// SPDX-License-Identifier: Apache-2.0
// Helpers for the tests that run agent_sim as a program: a scratch folder
// that is removed afterwards, and running a command with its output,
// exit code and duration.
#ifndef KV_TESTS_TOOLS_SIM_RUNNER_H
#define KV_TESTS_TOOLS_SIM_RUNNER_H

#include <string>
#include <vector>

#include "agent_side/child_process.h"
#include "support/temp_folder.h"

struct CommandRun {
  int exitCode;  // -1 when the command could not be started or was killed
  std::string output;  // standard output and standard error together, lines ended by "\n"
  double seconds;
};

// Runs `command` (a program and its arguments; no shell reads them) with
// `environment`, standard input from the null device, for at most a minute.
CommandRun runCommand(const std::vector<std::string>& command,
                      const std::vector<std::string>& environment = environmentWith({}));

// The words of `text`, split at blanks.
std::vector<std::string> words(const std::string& text);

// The scratch folder of a test: write(name, text) hands back the file's path.
using ScratchFolder = TempFolder;

#endif  // KV_TESTS_TOOLS_SIM_RUNNER_H
