// SPDX-License-Identifier: Apache-2.0
// One line from the provider, decoded with the project's XML parser: the
// registration ("cpciRegister"), a data response with rows or an error
// ("dataResponse"), an event row or event error ("pureEvent"), a task
// result ("taskResponse"), or something the simulator does not know.
#ifndef KV_TOOLS_AGENT_SIM_PROVIDER_MESSAGE_H
#define KV_TOOLS_AGENT_SIM_PROVIDER_MESSAGE_H

#include <string>
#include <vector>

struct RegisteredGroup {
  std::string name;
  std::string version;
};

struct ProviderMessage {
  enum class Kind { kUnknown, kRegistration, kDataResponse, kEvent, kTaskResponse };

  Kind kind = Kind::kUnknown;
  std::string protocolVersion;          // registration
  std::vector<RegisteredGroup> groups;  // registration, in the order sent
  std::string id;                       // data and task responses
  std::string group;                    // data responses and events
  std::string subnode;                  // events that name one
  std::vector<std::vector<std::string>> rows;  // values as decoded
  bool isError = false;                 // an "error" element with its rc
  std::string resultCode;               // error rc, or the task's rc
  std::string parseError;               // the parser's message; empty when the line parsed
};

// Decodes one line (without its line feed). What the parser reported before
// an error is kept, and the error is noted in parseError.
ProviderMessage decodeProviderMessage(const std::string& line);

// The result code as a number; false when it is not a decimal integer.
bool resultCodeValue(const std::string& text, int* code);

#endif  // KV_TOOLS_AGENT_SIM_PROVIDER_MESSAGE_H
