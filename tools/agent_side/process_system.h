// SPDX-License-Identifier: Apache-2.0
// What ChildProcess asks of the system beside starting and ending a child,
// implemented in each system's half of ChildProcess.
#ifndef KV_TOOLS_AGENT_SIDE_PROCESS_SYSTEM_H
#define KV_TOOLS_AGENT_SIDE_PROCESS_SYSTEM_H

#include <string>
#include <vector>

namespace process_system {

// This process's environment as "NAME=value" entries.
std::vector<std::string> currentEnvironment();
// Whether a program needs the variable `name` to start at all on this
// system (PATH on POSIX).
bool isStartupVariable(const std::string& name);
// The name of signal `number` ("Killed"), or "?".
std::string signalName(int number);

}  // namespace process_system

#endif  // KV_TOOLS_AGENT_SIDE_PROCESS_SYSTEM_H
