// SPDX-License-Identifier: Apache-2.0
// Control of the script runner beyond its interface, for tests: the way of
// learning of a script's end that a process whose SIGCHLD is ignored (and
// so never comes) takes.
#ifndef KV_PLATFORM_SCRIPT_RUNNER_CONTROL_H
#define KV_PLATFORM_SCRIPT_RUNNER_CONTROL_H

namespace cpci::script_runner_control {

// While set, runScript behaves as if SIGCHLD never came and watches the
// script by asking for its status at short intervals.
void setChildSignalIgnored(bool ignored);

}  // namespace cpci::script_runner_control

#endif  // KV_PLATFORM_SCRIPT_RUNNER_CONTROL_H
