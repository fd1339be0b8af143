// A provider process under the bench agent, from start to shutdown.
#include "collector_session.h"

#include <cstdio>

#include "child_process.h"

namespace {

constexpr int kStartMs = 10000;
constexpr int kStopMs = 10000;

}  // namespace

CollectorSession::~CollectorSession() {
  if (pid_ > 0) stop();
}

bool CollectorSession::start(const std::string& executable, const BenchInstallation& installation) {
  if (!listener_.open()) {
    std::perror("listen on 127.0.0.1");
    return false;
  }
  pid_ = startProcess({executable}, installation.environment(listener_.port()), nullptr);
  if (pid_ < 0) {
    std::fprintf(stderr, "cannot start %s\n", executable.c_str());
    return false;
  }
  int handle = listener_.accept(kStartMs);
  if (handle < 0) {
    std::fprintf(stderr, "%s did not connect\n", executable.c_str());
    return false;
  }
  connection_ = std::make_unique<AgentConnection>(handle);
  LineSummary summary;
  if (!connection_->receiveLine(&summary, &registration_)) {
    std::fprintf(stderr, "%s did not register\n", executable.c_str());
    return false;
  }
  return true;
}

bool CollectorSession::request(const std::string& line, LineSummary* summary, std::string* whole) {
  if (connection_->send(line) && connection_->receiveLine(summary, whole)) return true;
  std::fprintf(stderr, "no response to %s", line.c_str());
  return false;
}

int CollectorSession::stop() {
  if (connection_ != nullptr) connection_->send("<shutdown/>\n");
  connection_.reset();
  int status = waitProcess(pid_, kStopMs);
  pid_ = -1;
  return status;
}
