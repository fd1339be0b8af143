// SPDX-License-Identifier: Apache-2.0
// Control of the script runner beyond its interface, for tests: the way of
// watching a time limit that systems without a pidfd (older kernels,
// sandboxes that refuse the call, a process out of descriptors) take.
#ifndef KV_PLATFORM_SCRIPT_RUNNER_CONTROL_H
#define KV_PLATFORM_SCRIPT_RUNNER_CONTROL_H

namespace script_runner_control {

// While set, runScript behaves as if no pidfd could be had and watches the
// limit by asking for the script's status at short intervals.
void setPidfdRefused(bool refused);

}  // namespace script_runner_control

#endif  // KV_PLATFORM_SCRIPT_RUNNER_CONTROL_H
