// SPDX-License-Identifier: Apache-2.0
// What the end-to-end tests of kv_client need around the real executable:
// a temporary installation (a TOLVAR_HOME with command scripts in pelmar6/,
// a registry folder whose ProductHome names a Korvane home with its cache
// folder, a trace file), the collector process started with that
// environment, and the agent's side of its connection.
#ifndef KV_TESTS_E2E_COLLECTOR_SESSION_H
#define KV_TESTS_E2E_COLLECTOR_SESSION_H

#include <gtest/gtest.h>
#include <sys/types.h>

#include <map>
#include <string>
#include <vector>

#include "agent_side/child_process.h"
#include "agent_side/temp_installation.h"
#include "support/system_kind.h"
#include "support/temp_folder.h"
#include "support/test_agent.h"

// The agent side's temporary installation (folder, tolvarHome, registryRoot,
// korvaneHome, cacheHome, traceFile), with the tests' shell scripts that
// record their calls, and the trace read back.
class Installation : public TempInstallation {
 public:
  explicit Installation(Registry registry = Registry::kProductHome);

  // Writes the executable script pelmar6/<name>: it appends its arguments,
  // each followed by "|", as one line to calls/<name>, then runs `body`.
  void script(const std::string& name, const std::string& body = "") const;
  // Puts the script stand-in in place of the script pelmar6/<name> (with the
  // system's ending for programs), following `steps` (the language of
  // tests/support/script_standin.cpp). Like script(), it first records its
  // call in calls/<name>. In the steps {cache}, {calls} and {content} stand
  // for the cache folder, calls/ and content/, each with a final separator.
  // The same steps run on every system.
  void program(const std::string& name, const std::string& steps = "") const;
  // The lines that runs of the script recorded; "" when it never ran.
  std::string calls(const std::string& name) const { return folder.read("calls/" + name); }
  // A file of the installation with `content`, for scripts to copy; its path.
  std::string content(const std::string& name, const std::string& content) const;
  // The shell text of the cache file that a script writes: the cache folder,
  // `prefix`, the request id (the script's first argument) and ".log".
  std::string cacheFileOfScript(const std::string& prefix) const;
  // The names of the files in the cache folder.
  std::vector<std::string> cacheFiles() const;

  // Whether, and how often, the trace holds a record of `function` with
  // exactly `text` (as the collector formatted it: the trace file holds it
  // escaped).
  bool traced(const std::string& text, const std::string& function = "kv_client::main") const {
    return tracedCount(text, function) > 0;
  }
  int tracedCount(const std::string& text, const std::string& function = "kv_client::main") const;
  // The severity word of the first record of `function` with exactly `text`;
  // "" when there is none.
  std::string tracedSeverity(const std::string& text, const std::string& function = "kv_client::main") const;
  // The severity words and texts of all records, "<severity> <function>:
  // <text>" as the trace file holds them (escaped), in order.
  std::vector<std::string> tracedRecords() const;
  std::string trace() const { return folder.read("trace.log"); }
};

// The kv_client process.
class CollectorProcess {
 public:
  CollectorProcess() = default;
  CollectorProcess(const CollectorProcess&) = delete;
  CollectorProcess& operator=(const CollectorProcess&) = delete;

  // Starts kv_client with exactly `environment` (plus PATH).
  bool start(const std::map<std::string, std::string>& environment);
  // The exit status as a POSIX shell sees it (0 to 255; on Windows the low
  // eight bits of the exit code), or -1 when the process did not end within
  // the time (it is killed then) or ended by a signal.
  int wait(int timeoutMs = 10000);
  // After wait(): the signal that ended the process, 0 when it exited.
  int endingSignal() const { return process_.endingSignal(); }
  int pid() const { return process_.pid(); }

 private:
  ChildProcess process_;
};

// The fixture: an installation, an agent and the collector between them.
class CollectorTest : public ::testing::Test {
 protected:
  explicit CollectorTest(TempInstallation::Registry registry = TempInstallation::Registry::kProductHome)
      : install(registry) {}
  void SetUp() override;

  // Starts the collector, accepts its connection and takes the registration
  // line, which must list the three groups.
  void startServing();
  // Sends one request line and hands back the response line ("" when none came).
  std::string request(const std::string& line, int timeoutMs = 10000);
  // Sends a start request for `group` with the given requestInfo items.
  void startRequest(const std::string& group, const std::vector<std::pair<std::string, std::string>>& items);
  // Sends a shutdown request and hands back the exit status.
  int shutDown();

  Installation install;
  TestAgent agent;
  CollectorProcess collector;
  std::map<std::string, std::string> environment;
};

// Wire texts of requests and responses.
std::string dataRequest(const std::string& id, const std::string& group);
std::string row(const std::vector<std::string>& values);
std::string dataResponse(const std::string& id, const std::string& group, const std::string& rows);
std::string errorResponse(const std::string& id, const std::string& group, int code);

// A FAMUUID value of 32 characters.
extern const std::string kFamUuid;

#endif  // KV_TESTS_E2E_COLLECTOR_SESSION_H
