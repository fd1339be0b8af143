// SPDX-License-Identifier: Apache-2.0
// The conversation part of agent_sim: what each command sends, which answer
// it waits for, and how everything that arrives is shown.
#include "agent_session.h"

#include "agent_requests.h"
#include "latency_summary.h"
#include "message_report.h"

namespace {

// Drops one final line feed so that an echoed request prints on one line; other text is left as it
// is.
std::string withoutLineFeed(const std::string& line) {
  return !line.empty() && line.back() == '\n' ? line.substr(0, line.size() - 1) : line;
}

}  // namespace

AgentSession::AgentSession(LineConnection* link, const SessionSettings& settings, FILE* out)
    : link_(link), settings_(settings), out_(out) {}

void AgentSession::note(const std::string& text) {
  std::fprintf(out_, "%s\n", text.c_str());
  std::fflush(out_);
}

bool AgentSession::isRegistered(const std::string& group) const {
  for (const RegisteredGroup& registered : groups_) {
    if (registered.name == group) return true;
  }
  return false;
}

std::string AgentSession::registeredGroups() const {
  std::string names;
  for (const RegisteredGroup& registered : groups_) names += (names.empty() ? "" : ", ") + registered.name;
  return names.empty() ? "none" : names;
}

void AgentSession::show(const ProviderMessage& message, const std::string& rawLine, const std::string& suffix) {
  // The first registration arrives before groups_ is filled, so it is printed in full. Once groups
  // are known, any later message, a registration included, is described as an answer with their
  // code meanings.
  if (message.kind == ProviderMessage::Kind::kRegistration && groups_.empty()) {
    std::fputs(describeRegistration(message).c_str(), out_);
    std::fflush(out_);
    return;
  }
  note(describeAnswer(message, rawLine, codeMeaningsOf(groups_)) + suffix);
  if (!message.rows.empty()) std::fputs(formatTable(message.rows, settings_.columnWidth).c_str(), out_);
  std::fflush(out_);
}

LineConnection::Wait AgentSession::readBefore(Clock::time_point deadline, std::string* line) {
  if (!connected()) return LineConnection::Wait::kClosed;
  // The time left is recomputed from the fixed deadline on each call; a deadline already passed
  // becomes 0, which reads only what has arrived.
  auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
  LineConnection::Wait wait = link_->readLine(left > 0 ? static_cast<int>(left) : 0, line);
  // On a close, a last line without a line feed is still handed out as ready; the close is noted
  // only when nothing is left.
  if (wait == LineConnection::Wait::kClosed && link_->takeUnfinishedLine(line)) wait = LineConnection::Wait::kReady;
  if (wait == LineConnection::Wait::kClosed) {
    // From here connected() is false, so later reads and sends stop at once.
    closedByProvider_ = true;
    note("<- connection closed by the provider");
  }
  if (wait == LineConnection::Wait::kReady && settings_.showWire) note("<< " + *line);
  return wait;
}

bool AgentSession::awaitRegistration() {
  Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(settings_.replyMilliseconds);
  std::string line;
  // Lines before the registration are shown and skipped, all within one reply time counted from
  // the call.
  while (readBefore(deadline, &line) == LineConnection::Wait::kReady) {
    ProviderMessage message = decodeProviderMessage(line);
    show(message, line, "");
    if (message.kind != ProviderMessage::Kind::kRegistration) continue;
    // Keeps the registered groups for group checks and code meanings.
    groups_ = message.groups;
    return true;
  }
  return false;
}

void AgentSession::showArrivalsUntil(Clock::time_point deadline) {
  std::string line;
  while (readBefore(deadline, &line) == LineConnection::Wait::kReady) show(decodeProviderMessage(line), line, "");
}

void AgentSession::showArrivals(int milliseconds) {
  showArrivalsUntil(Clock::now() + std::chrono::milliseconds(milliseconds));
}

void AgentSession::closeConnection() { link_->close(); }

bool AgentSession::checkGroup(const std::string& group) {
  if (isRegistered(group)) return true;
  note("agent_sim: unknown group '" + group + "' (registered: " + registeredGroups() + ")");
  return false;
}

bool AgentSession::sendLine(const std::string& line, bool echo) {
  if (!connected()) {
    note("agent_sim: not sent, the connection is closed");
    return false;
  }
  if (echo) note("-> " + withoutLineFeed(line));
  if (link_->send(line)) return true;
  closedByProvider_ = true;
  note("agent_sim: writing to the provider failed, the connection is gone");
  return false;
}

AgentSession::Outcome AgentSession::awaitAnswer(ProviderMessage::Kind kind, const std::string& id,
                                                ProviderMessage* answer, std::string* rawLine) {
  Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(settings_.replyMilliseconds);
  for (;;) {
    LineConnection::Wait wait = readBefore(deadline, rawLine);
    if (wait == LineConnection::Wait::kClosed) return Outcome::kDisconnected;
    if (wait == LineConnection::Wait::kTimedOut) {
      note("agent_sim: no answer to request " + id + " within " + secondsText(settings_.replyMilliseconds));
      return Outcome::kNoAnswer;
    }
    *answer = decodeProviderMessage(*rawLine);
    // Only the answer of the wanted kind with the wanted id ends the wait. Anything else, such as
    // a late answer to an earlier request, is shown, and the wait goes on against the same
    // deadline.
    if (answer->kind == kind && answer->id == id) return Outcome::kDone;
    show(*answer, *rawLine, "");
  }
}

AgentSession::Outcome AgentSession::sendUnanswered(const std::string& line) {
  if (!sendLine(line, true)) return Outcome::kDisconnected;
  // Pauses, showing arrivals, so the next request cannot land in the same read as this one.
  showArrivals(settings_.settleMilliseconds);
  return Outcome::kDone;
}

AgentSession::Outcome AgentSession::sendStart(const SimCommand& command) {
  // Start ids run s1, s2 and on; the map keeps the latest one per group, so a second start for a
  // group replaces the first one's id.
  std::string startedId = "s" + std::to_string(nextStartedId_++);
  startedIds_[command.group] = startedId;
  return sendUnanswered(startRequestLine(startedId, command.group, command.items));
}

AgentSession::Outcome AgentSession::sendStop(const SimCommand& command) {
  auto started = startedIds_.find(command.group);
  // Without an open start, a fresh id that was never used is sent, for example s3 after two
  // starts; either way the group has no open start afterwards.
  std::string startedId = started != startedIds_.end() ? started->second : "s" + std::to_string(nextStartedId_++);
  startedIds_.erase(command.group);
  return sendUnanswered(stopRequestLine(startedId, command.group));
}

AgentSession::Outcome AgentSession::sendData(const std::string& group, bool showTable, double* latency) {
  // Data and task requests share one counter, so their ids (1, 2, 3 and on) never repeat within a
  // session.
  std::string id = std::to_string(nextId_++);
  auto started = startedIds_.find(group);
  std::string line = dataRequestLine(id, started != startedIds_.end() ? started->second : "", group);
  // The clock starts before sending, so the latency covers the write, the provider's work and any
  // unrelated lines shown while waiting.
  Clock::time_point sentAt = Clock::now();
  if (!sendLine(line, showTable)) return Outcome::kDisconnected;
  ProviderMessage answer;
  std::string rawLine;
  Outcome outcome = awaitAnswer(ProviderMessage::Kind::kDataResponse, id, &answer, &rawLine);
  if (outcome != Outcome::kDone) return outcome;
  *latency = std::chrono::duration<double, std::milli>(Clock::now() - sentAt).count();
  std::string suffix = " in " + millisecondsText(*latency);
  if (showTable) {
    show(answer, rawLine, suffix);
  } else {
    note(describeAnswer(answer, rawLine, codeMeaningsOf(groups_)) + suffix);
  }
  return Outcome::kDone;
}

AgentSession::Outcome AgentSession::poll(const SimCommand& command) {
  std::vector<double> latencies;
  Outcome outcome = Outcome::kDone;
  Clock::time_point start = Clock::now();
  // Request i is sent no earlier than i intervals after the start, with arrivals shown meanwhile:
  // for 0.5 seconds and a count of 3, at 0, 0.5 and 1 second. A slow answer delays the next
  // request but not the schedule of those after it.
  auto interval = std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(command.seconds));
  // The loop ends at the first request that was not answered or could not be sent.
  for (int i = 0; i < command.count && outcome == Outcome::kDone; i++) {
    showArrivalsUntil(start + i * interval);
    double latency = 0;
    outcome = sendData(command.group, false, &latency);
    if (outcome == Outcome::kDone) latencies.push_back(latency);
  }
  LatencySummary summary = summarizeLatencies(latencies);
  // The counts and latency figures cover only the answered requests.
  note("poll " + command.group + ": " + std::to_string(latencies.size()) + " of " + std::to_string(command.count) +
       " answered; latency min " + millisecondsText(summary.minimum) + ", median " + millisecondsText(summary.median) +
       ", max " + millisecondsText(summary.maximum));
  return outcome;
}

AgentSession::Outcome AgentSession::sendTask(const std::string& taskCommand) {
  std::string id = std::to_string(nextId_++);
  Clock::time_point sentAt = Clock::now();
  if (!sendLine(taskRequestLine(id, taskCommand), true)) return Outcome::kDisconnected;
  ProviderMessage answer;
  std::string rawLine;
  Outcome outcome = awaitAnswer(ProviderMessage::Kind::kTaskResponse, id, &answer, &rawLine);
  if (outcome != Outcome::kDone) return outcome;
  double latency = std::chrono::duration<double, std::milli>(Clock::now() - sentAt).count();
  show(answer, rawLine, " in " + millisecondsText(latency));
  return Outcome::kDone;
}

AgentSession::Outcome AgentSession::sendShutdown() {
  if (!sendLine(shutdownLine(), true)) return Outcome::kDisconnected;
  // A provider that obeys closes the connection; readBefore then marks it closed and connected()
  // turns false.
  showArrivals(settings_.replyMilliseconds);
  if (connected()) {
    note("agent_sim: the provider kept the connection open after the shutdown request");
    return Outcome::kNoAnswer;
  }
  return Outcome::kDone;
}

AgentSession::Outcome AgentSession::run(const SimCommand& command) {
  // A command naming an unregistered group is refused before anything is sent.
  if (namesGroup(command.kind) && !checkGroup(command.group)) return Outcome::kWrongUse;
  switch (command.kind) {
    case CommandKind::kStart:
      return sendStart(command);
    case CommandKind::kStop:
      return sendStop(command);
    case CommandKind::kData: {
      double latency = 0;
      return sendData(command.group, true, &latency);
    }
    case CommandKind::kPoll:
      return poll(command);
    case CommandKind::kTask:
      return sendTask(command.text);
    case CommandKind::kShutdown:
      return sendShutdown();
    case CommandKind::kClose:
      closeConnection();
      note("-- connection dropped by the agent");
      return Outcome::kDone;
    case CommandKind::kRaw:
      // Raw text gets the line feed that frames it.
      return sendUnanswered(command.text + "\n");
    case CommandKind::kWait:
      // Seconds become milliseconds: 2.5 waits 2500.
      showArrivals(static_cast<int>(command.seconds * 1000));
      return Outcome::kDone;
    case CommandKind::kHelp:
      std::fputs(commandList(), out_);
      return Outcome::kDone;
    case CommandKind::kComment:
    case CommandKind::kNone:
      return Outcome::kDone;
  }
  // Reached only for a kind outside the values listed above.
  return Outcome::kDone;
}
