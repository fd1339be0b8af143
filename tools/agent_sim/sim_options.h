// SPDX-License-Identifier: Apache-2.0
// The command line of agent_sim:
//   agent_sim [OPTION...] [--] [PROVIDER [ARGUMENT...]]
// With a PROVIDER the simulator starts it with CP_PORT set; without one it
// prints the port and waits for a provider started by hand.
#ifndef KV_TOOLS_AGENT_SIM_SIM_OPTIONS_H
#define KV_TOOLS_AGENT_SIM_SIM_OPTIONS_H

#include <string>
#include <vector>

struct SimOptions {
  std::string commandFile;   // -f; empty: the prompt, or standard input when it is no terminal
  int port = 0;              // -p; 0: an ephemeral port
  double connectSeconds = -1;  // -c; below 0: the default for the mode (see connectMilliseconds)
  double replySeconds = 30;    // -r: wait for an answer or the registration
  double exitSeconds = 10;     // -e: wait for the provider to end after the session
  int settleMilliseconds = 100;  // --settle-ms: pause after a request that has no answer
  int columnWidth = 20;        // -w: widest table column, 0 for no limit
  bool showWire = false;       // --wire: print received lines as they came
  bool help = false;           // -h, --help
  bool version = false;        // -V, --version
  std::vector<std::string> provider;  // the provider's program and arguments

  // The connection time limit: -c, or 10 s for a provider that the
  // simulator starts and 120 s for one started by hand.
  int connectMilliseconds() const;
  int replyMilliseconds() const { return static_cast<int>(replySeconds * 1000); }
  int exitMilliseconds() const { return static_cast<int>(exitSeconds * 1000); }
};

// The usage text, ending with a line feed.
const char* simUsage();

// Parses argv[1..]. False with `error` set for an unrecognized option, a
// missing or bad value: one line that names the option.
bool parseSimOptions(int argc, const char* const* argv, SimOptions* options, std::string* error);

#endif  // KV_TOOLS_AGENT_SIM_SIM_OPTIONS_H
