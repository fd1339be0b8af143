// SPDX-License-Identifier: Apache-2.0
// agent_sim: stands in for the host agent so that a provider (the collector
// or any other) can be run, watched and scripted without one. This file
// ties the pieces together: options, listening, the provider process, the
// session and the exit code.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>

#include "agent_session.h"
#include "agent_side/child_process.h"
#include "agent_side/loopback_listener.h"
#include "latency_summary.h"
#include "prompt_input.h"
#include "sim_command.h"
#include "sim_options.h"

namespace {

// agent_sim passes the provider's exit status on; its own failures have
// codes of their own, which a provider's status is never passed on as. A
// wrong command line stops it before anything starts, with the usual 2.
constexpr int kExitCommandLine = 2;
// The provider ended with one of the codes below: it was named on the output.
constexpr int kExitProviderCodeTaken = 123;
// The provider did not connect, register or answer in time, broke the
// protocol, left commands unrun or did not end in time.
constexpr int kExitSessionFailed = 124;
// A command file or a group in it is wrong, or the port cannot be listened on.
constexpr int kExitWrongUse = 125;
// The provider could not be started.
constexpr int kExitProviderNotStarted = 126;
constexpr int kAcceptSliceMilliseconds = 100;

void say(const std::string& text) {
  std::fprintf(stdout, "agent_sim: %s\n", text.c_str());
  std::fflush(stdout);
}

std::string joined(const std::vector<std::string>& words) {
  std::string text;
  for (const std::string& word : words) text += (text.empty() ? "" : " ") + word;
  return text;
}

// Waits for the provider to connect, in slices, so that a provider that
// ends first is noticed at once. Stops listening once it has connected. The
// result is 0 or the exit code.
int awaitConnection(LoopbackListener* listener, ChildProcess* provider, int milliseconds,
                    LineConnection* connection) {
  using Clock = std::chrono::steady_clock;
  Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(milliseconds);
  for (;;) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    int slice = static_cast<int>(std::max<long long>(0, std::min<long long>(left, kAcceptSliceMilliseconds)));
    LineConnection::Wait wait = listener->accept(slice, connection);
    if (wait == LineConnection::Wait::kReady) {
      listener->close();
      say("provider connected");
      return 0;
    }
    if (wait == LineConnection::Wait::kClosed) {
      say("accepting the connection failed");
      return kExitSessionFailed;
    }
    if (provider->started() && provider->ended()) {
      say("the provider " + provider->describeEnd() + " before it connected");
      return kExitSessionFailed;
    }
    if (left <= 0) break;
  }
  say("no connection from the provider within " + secondsText(milliseconds));
  return kExitSessionFailed;
}

// Every command names a registered group; false after saying which does not.
bool checkGroups(const std::vector<NumberedCommand>& commands, const AgentSession& session,
                 const std::string& fileName) {
  for (const NumberedCommand& numbered : commands) {
    if (!namesGroup(numbered.command.kind) || session.isRegistered(numbered.command.group)) continue;
    say(fileName + ":" + std::to_string(numbered.line) + ": unknown group '" + numbered.command.group +
        "' (registered: " + session.registeredGroups() + ")");
    return false;
  }
  return true;
}

// Runs the scripted commands; the result is 0 or the simulator's exit code.
int runScript(const std::vector<NumberedCommand>& commands, AgentSession* session) {
  for (size_t i = 0; i < commands.size(); i++) {
    const NumberedCommand& numbered = commands[i];
    if (numbered.command.kind == CommandKind::kComment) {
      std::printf("%s\n", numbered.command.text.c_str());
      continue;
    }
    std::printf("agent> %s\n", numbered.source.c_str());
    AgentSession::Outcome outcome = session->run(numbered.command);
    if (outcome == AgentSession::Outcome::kWrongUse) return kExitWrongUse;
    if (outcome == AgentSession::Outcome::kNoAnswer) return kExitSessionFailed;
    if (session->connected()) continue;
    size_t left = 0;
    for (size_t j = i + 1; j < commands.size(); j++) left += commands[j].command.kind != CommandKind::kComment;
    if (left == 0) return 0;
    say("the connection is closed; " + std::to_string(left) + (left == 1 ? " command" : " commands") +
        " not run");
    return kExitSessionFailed;
  }
  return 0;
}

// Reads commands at the prompt until end of input or the end of the
// connection, showing what arrives in between. Mistakes are only reported.
void runPrompt(AgentSession* session, const LineConnection& connection) {
  PromptInput input("agent> ");
  std::string line;
  while (session->connected()) {
    PromptInput::Event event = input.wait(connection, &line);
    if (event == PromptInput::Event::kEnd) return;
    if (event == PromptInput::Event::kProvider) {
      session->showArrivals(0);
      continue;
    }
    SimCommand command;
    std::string error;
    if (!parseCommand(line, &command, &error)) {
      say(error);
      continue;
    }
    session->run(command);
  }
}

// Lets the provider end by itself, or ends it; the result is its exit code
// or the simulator's.
int finishProvider(ChildProcess* provider, int milliseconds) {
  if (!provider->started()) return 0;
  if (!provider->waitFor(milliseconds)) {
    say("the provider did not end within " + secondsText(milliseconds) + "; ending it");
    provider->terminate();
    say("the provider " + provider->describeEnd());
    return kExitSessionFailed;
  }
  say("the provider " + provider->describeEnd());
  int code = provider->exitCode();
  return code >= kExitProviderCodeTaken && code <= kExitProviderNotStarted ? kExitProviderCodeTaken : code;
}

// Writes the text of --help or --version; 0, or 1 when standard output
// does not take it (a full disk, a closed pipe).
int printInformation(const char* text) {
  std::fputs(text, stdout);
  if (std::fflush(stdout) == 0 && !std::ferror(stdout)) return 0;
  std::fputs("agent_sim: cannot write to standard output\n", stderr);
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  SimOptions options;
  std::string error;
  if (!parseSimOptions(argc, argv, &options, &error)) {
    std::fprintf(stderr, "agent_sim: %s\nTry 'agent_sim --help'.\n", error.c_str());
    return kExitCommandLine;
  }
  if (options.help) return printInformation(simUsage());
  if (options.version) return printInformation("agent_sim " KV_VERSION "\n");
  bool prompt = options.commandFile.empty() && PromptInput::interactive();
  std::vector<NumberedCommand> commands;
  std::string fileName = options.commandFile.empty() ? "standard input" : options.commandFile;
  if (!prompt && !readCommandFile(options.commandFile.empty() ? "-" : options.commandFile, &commands, &error)) {
    std::fprintf(stderr, "agent_sim: %s\n", error.c_str());
    return kExitWrongUse;
  }

  LoopbackListener listener;
  if (!listener.listen(options.port, &error)) {
    std::fprintf(stderr, "agent_sim: %s\n", error.c_str());
    return kExitWrongUse;
  }
  say("listening on 127.0.0.1:" + std::to_string(listener.port()));
  ChildProcess provider;
  ChildOptions providerOptions;
  providerOptions.searchPath = true;
  providerOptions.inputFromNull = true;
  if (options.provider.empty()) {
    say("start the provider with CP_PORT=" + std::to_string(listener.port()) + "; waiting " +
        secondsText(options.connectMilliseconds()) + " for it to connect");
  } else if (!provider.start(options.provider, environmentWith({{"CP_PORT", std::to_string(listener.port())}}),
                             providerOptions, &error)) {
    say("cannot start provider '" + options.provider[0] + "': " + error);
    return kExitProviderNotStarted;
  } else {
    say("started " + joined(options.provider) + " (pid " + std::to_string(provider.pid()) + ") with CP_PORT=" +
        std::to_string(listener.port()));
  }

  LineConnection connection;
  int failure = awaitConnection(&listener, &provider, options.connectMilliseconds(), &connection);
  if (failure != 0) return failure;

  SessionSettings settings;
  settings.replyMilliseconds = options.replyMilliseconds();
  settings.settleMilliseconds = options.settleMilliseconds;
  settings.columnWidth = options.columnWidth;
  settings.showWire = options.showWire;
  AgentSession session(&connection, settings, stdout);
  if (!session.awaitRegistration()) {
    say("no registration from the provider within " + secondsText(settings.replyMilliseconds));
    failure = kExitSessionFailed;
  } else if (!prompt && !checkGroups(commands, session, fileName)) {
    failure = kExitWrongUse;
  } else if (prompt) {
    runPrompt(&session, connection);
  } else {
    failure = runScript(commands, &session);
  }

  if (session.connected()) {
    say("closing the connection");
    session.closeConnection();
  }
  int exitCode = finishProvider(&provider, options.exitMilliseconds());
  return failure != 0 ? failure : exitCode;
}
