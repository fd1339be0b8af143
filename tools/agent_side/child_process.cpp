// SPDX-License-Identifier: Apache-2.0
// The parts of ChildProcess that are the same on every system: the
// environments handed to a child and the words for how it ended.
#include "agent_side/child_process.h"

#include "agent_side/process_system.h"

std::vector<std::string> environmentWith(const std::map<std::string, std::string>& overrides) {
  std::vector<std::string> environment;
  for (const std::string& entry : process_system::currentEnvironment()) {
    if (overrides.count(entry.substr(0, entry.find('='))) == 0) environment.push_back(entry);
  }
  for (const auto& [name, value] : overrides) environment.push_back(name + "=" + value);
  return environment;
}

std::vector<std::string> environmentOf(const std::map<std::string, std::string>& variables) {
  std::map<std::string, std::string> chosen = variables;
  for (const std::string& entry : process_system::currentEnvironment()) {
    std::string name = entry.substr(0, entry.find('='));
    if (process_system::isStartupVariable(name) && chosen.count(name) == 0) {
      chosen[name] = entry.substr(name.size() + 1);
    }
  }
  std::vector<std::string> environment;
  for (const auto& [name, value] : chosen) environment.push_back(name + "=" + value);
  return environment;
}

int runCapturingOutput(const std::vector<std::string>& command, const std::vector<std::string>& environment,
                       int milliseconds, std::string* output) {
  ChildProcess child;
  ChildOptions options;
  options.searchPath = true;
  options.captureOutput = true;
  std::string error;
  if (!child.start(command, environment, options, &error)) return -1;
  *output = child.readOutput(milliseconds);
  // The output ends when the child does; a child that closed it early gets
  // a moment more.
  if (!child.waitFor(1000)) {
    child.kill();
    return -1;
  }
  return child.exitCode();
}

std::string ChildProcess::describeEnd() const {
  if (signal_ == 0 && killed_) return "was ended (exit code " + std::to_string(exitCode_) + ")";
  if (signal_ == 0) return "exited with code " + std::to_string(exitCode_);
  return "was ended by signal " + std::to_string(signal_) + " (" + process_system::signalName(signal_) + ")";
}
