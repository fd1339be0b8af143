// SPDX-License-Identifier: Apache-2.0
// Running programs from the simulator's tests.
#include "sim_runner.h"

#include <chrono>
#include <sstream>

namespace {

constexpr int kLongestRunMilliseconds = 60000;

}  // namespace

CommandRun runCommand(const std::vector<std::string>& command, const std::vector<std::string>& environment) {
  auto start = std::chrono::steady_clock::now();
  CommandRun run{-1, "", 0};
  ChildProcess child;
  ChildOptions options;
  options.inputFromNull = true;
  options.captureOutput = true;
  options.errorToOutput = true;
  std::string error;
  if (!child.start(command, environment, options, &error)) {
    run.output = error;
    return run;
  }
  run.output = child.readOutput(kLongestRunMilliseconds);
  // Programs on Windows end their lines with a carriage return too; the
  // tests read lines as on POSIX.
  for (size_t at = run.output.find("\r\n"); at != std::string::npos; at = run.output.find("\r\n", at)) {
    run.output.erase(at, 1);
  }
  if (child.waitFor(1000)) run.exitCode = child.exitCode();
  run.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  return run;
}

std::vector<std::string> words(const std::string& text) {
  std::istringstream in(text);
  std::vector<std::string> split;
  for (std::string word; in >> word;) split.push_back(word);
  return split;
}
