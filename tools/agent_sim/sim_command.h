// SPDX-License-Identifier: Apache-2.0
// The simulator's command language: one command a line, read from a command
// file or typed at the prompt. Words are separated by blanks; a value may be
// written in double quotes to hold blanks.
//
//   start GROUP [NAME=VALUE ...]   a start request with its requestInfo items
//   data GROUP                     a data request; waits for its answer
//   poll GROUP COUNT INTERVAL      COUNT data requests, one every INTERVAL
//                                  seconds, like a polling agent
//   stop GROUP                     a stop request
//   task COMMAND...                a task request; waits for its answer
//   shutdown                       the shutdown request; waits for the close
//   close                          drops the connection
//   raw LINE                       sends LINE as it stands
//   wait SECONDS                   shows what arrives for SECONDS
//   help                           lists the commands
//   # ...                          a comment; blank lines are passed over
#ifndef KV_TOOLS_AGENT_SIM_SIM_COMMAND_H
#define KV_TOOLS_AGENT_SIM_SIM_COMMAND_H

#include <string>
#include <vector>

enum class CommandKind { kNone, kComment, kStart, kData, kPoll, kStop, kTask, kShutdown, kClose, kRaw, kWait, kHelp };

struct RequestItem {
  std::string name;
  std::string value;
};

struct SimCommand {
  CommandKind kind = CommandKind::kNone;
  std::string group;               // start, data, poll, stop
  std::vector<RequestItem> items;  // start
  std::string text;                // task command, raw line, comment
  double seconds = 0;              // wait; the interval of poll
  int count = 0;                   // poll
};

// A command and where it came from, for messages.
struct NumberedCommand {
  int line;
  std::string source;  // the line as written
  SimCommand command;
};

// Parses one line. A blank line gives kNone, a "#" line kComment. False,
// with `error` saying why, for a line that is not a command.
bool parseCommand(const std::string& line, SimCommand* command, std::string* error);

// Reads and parses every line of `path` ("-" for standard input). False at
// the first bad line or when the file cannot be read, with `error` naming
// the file and line. Blank lines are left out.
bool readCommandFile(const std::string& path, std::vector<NumberedCommand>* commands, std::string* error);

// The list of commands that `help` shows, one a line, ending with a line feed.
const char* commandList();

// True for the commands that name an attribute group.
bool namesGroup(CommandKind kind);

#endif  // KV_TOOLS_AGENT_SIM_SIM_COMMAND_H
