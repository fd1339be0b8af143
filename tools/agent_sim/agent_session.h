// SPDX-License-Identifier: Apache-2.0
// One conversation with a provider over an accepted connection: waits for
// its registration, runs the simulator's commands, shows every line that
// arrives, and measures how long each request waits for its answer.
//
// Requests are sent one at a time and, where an answer is due, the next is
// sent only after it came: the provider's library reads a request until a
// read ends with a line feed, so two requests in one read would be taken as
// one. For the same reason the session pauses (showing what arrives) after
// a request that has no answer.
#ifndef KV_TOOLS_AGENT_SIM_AGENT_SESSION_H
#define KV_TOOLS_AGENT_SIM_AGENT_SESSION_H

#include <chrono>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "agent_side/line_connection.h"
#include "provider_message.h"
#include "sim_command.h"

struct SessionSettings {
  int replyMilliseconds = 30000;  // for the registration and each answer
  int settleMilliseconds = 100;   // after a request without an answer
  int columnWidth = 20;           // widest table column; 0 for no limit
  bool showWire = false;          // print every received line as it came
};

class AgentSession {
 public:
  enum class Outcome {
    kDone,
    kWrongUse,      // the command names a group that was not registered; nothing sent
    kNoAnswer,      // no answer (or close after shutdown) within the reply time
    kDisconnected,  // the connection is gone
  };

  // `link` is connected and not owned; reports go to `out`.
  AgentSession(LineConnection* link, const SessionSettings& settings, FILE* out);

  // Waits for the registration and shows it. False when the connection
  // closed or no registration came within the reply time.
  bool awaitRegistration();
  bool isRegistered(const std::string& group) const;
  // The registered groups' names, joined by ", ".
  std::string registeredGroups() const;

  // Runs one command (a comment is only shown).
  Outcome run(const SimCommand& command);
  // Shows what arrives within `milliseconds` (0: what has arrived already).
  void showArrivals(int milliseconds);
  bool connected() const { return link_->connected() && !closedByProvider_; }
  // Drops the connection.
  void closeConnection();

 private:
  using Clock = std::chrono::steady_clock;

  Outcome sendStart(const SimCommand& command);
  Outcome sendStop(const SimCommand& command);
  Outcome sendData(const std::string& group, bool showTable, double* milliseconds);
  Outcome poll(const SimCommand& command);
  Outcome sendTask(const std::string& taskCommand);
  Outcome sendShutdown();
  Outcome sendUnanswered(const std::string& line);

  bool checkGroup(const std::string& group);
  bool sendLine(const std::string& line, bool echo);
  // Waits for the answer of `kind` with `id`, showing other lines.
  Outcome awaitAnswer(ProviderMessage::Kind kind, const std::string& id, ProviderMessage* answer,
                      std::string* rawLine);
  void showArrivalsUntil(Clock::time_point deadline);
  // Reads one line before `deadline` (a last one without a line feed
  // too); notes a close by the provider.
  LineConnection::Wait readBefore(Clock::time_point deadline, std::string* line);
  void show(const ProviderMessage& message, const std::string& rawLine, const std::string& suffix);
  void note(const std::string& text);

  LineConnection* link_;
  SessionSettings settings_;
  FILE* out_;
  bool closedByProvider_ = false;
  int nextId_ = 1;
  int nextStartedId_ = 1;
  std::vector<RegisteredGroup> groups_;
  std::map<std::string, std::string> startedIds_;  // group -> requestStartedID of its open start
};

#endif  // KV_TOOLS_AGENT_SIM_AGENT_SESSION_H
