// SPDX-License-Identifier: Apache-2.0
// A provider process under the bench agent, from start to shutdown.
#include "collector_session.h"

#include <cstdio>
#include <cstdlib>

namespace {

// Limits in milliseconds for connecting and registering (start) and for ending after shutdown
// (stop).
constexpr int kStartMs = 10000;
constexpr int kStopMs = 10000;
constexpr int kReceiveMs = 60000;

// A collector run under a profiler (callgrind is some fifty times slower)
// is given KV_BENCH_WAIT_SECONDS for each response instead of a minute.
int receiveLimitMs() {
  const char* seconds = std::getenv("KV_BENCH_WAIT_SECONDS");
  // atoi yields 0 for a missing or non-numeric value, which falls back to the minute. Example:
  // "600" gives 600000 ms; "0" or "100000" gives 60000.
  int limit = seconds != nullptr ? std::atoi(seconds) : 0;
  return limit > 0 && limit <= 86400 ? limit * 1000 : kReceiveMs;
}

}  // namespace

std::vector<std::string> benchEnvironment(const TempInstallation& installation, int port) {
  // The two entries set afterwards replace any values of the same names from the installation.
  std::map<std::string, std::string> variables = installation.collectorEnvironment(port);
  variables["KV_BENCH_CACHE_HOME"] = installation.cacheHome;
  variables["KV_TRACE"] = "error";
  return environmentWith(variables);
}

CollectorSession::~CollectorSession() {
  // Stops only a process that was started and has not yet ended.
  if (process_.started() && !process_.ended()) stop();
}

bool CollectorSession::start(const std::string& executable, const TempInstallation& installation) {
  std::string error;
  // The listener comes first because its port must be in the child's environment.
  if (!listener_.listen(0, &error)) {
    std::fprintf(stderr, "%s\n", error.c_str());
    return false;
  }
  if (!process_.start({executable}, benchEnvironment(installation, listener_.port()), ChildOptions(), &error)) {
    std::fprintf(stderr, "cannot start %s: %s\n", executable.c_str(), error.c_str());
    return false;
  }
  // The child gets kStartMs to connect before start gives up.
  if (listener_.accept(kStartMs, &connection_) != LineConnection::Wait::kReady) {
    std::fprintf(stderr, "%s did not connect\n", executable.c_str());
    return false;
  }
  LineSummary summary;
  // The registration line is kept whole for registration().
  if (!receiveLine(&summary, &registration_)) {
    std::fprintf(stderr, "%s did not register\n", executable.c_str());
    return false;
  }
  return true;
}

bool CollectorSession::receiveLine(LineSummary* summary, std::string* whole) {
  *summary = LineSummary();
  if (whole != nullptr) whole->clear();
  // The pieces arrive without the line feed, which is appended after a complete line so that bytes
  // and tail count it, as LineSummary expects.
  LineConnection::Wait wait = connection_.readLinePieces(receiveLimitMs(), [&](const char* data, size_t length) {
    appendToSummary(summary, data, length);
    if (whole != nullptr) whole->append(data, length);
  });
  if (wait != LineConnection::Wait::kReady) return false;
  appendToSummary(summary, "\n", 1);
  if (whole != nullptr) whole->push_back('\n');
  return true;
}

bool CollectorSession::request(const std::string& line, LineSummary* summary, std::string* whole) {
  if (connection_.send(line) && receiveLine(summary, whole)) return true;
  // The line already ends in a line feed, so the message gets no extra one.
  std::fprintf(stderr, "no response to %s", line.c_str());
  return false;
}

int CollectorSession::stop() {
  // The send is not checked; closing the connection may also make the process end, and after
  // kStopMs it is killed.
  connection_.send("<shutdown/>\n");
  connection_.close();
  if (!process_.waitFor(kStopMs)) {
    process_.kill();
    return -1;
  }
  return process_.exitCode();
}
