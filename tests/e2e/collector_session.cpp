#include "collector_session.h"

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <spawn.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#include "platform/trace_format.h"

const std::string kFamUuid = "0123456789abcdef0123456789ABCDEF";

Installation::Installation()
    : tolvarHome(folder.file("tolvar")),
      registryRoot(folder.file("registry")),
      korvaneHome(folder.file("korvane")),
      cacheHome(folder.file("korvane/var/cache/global_monitor/")),
      traceFile(folder.file("trace.log")) {
  std::filesystem::create_directories(tolvarHome + "/pelmar6");
  std::filesystem::create_directories(folder.file("calls"));
  std::filesystem::create_directories(cacheHome);
  folder.write("registry/HKEY_LOCAL_MACHINE/SOFTWARE/BELTROX/KORVANE/2.0/ProductHome", korvaneHome + "\n");
}

void Installation::script(const std::string& name, const std::string& body) const {
  std::string calls = "'" + folder.file("calls/" + name) + "'";
  folder.write("tolvar/pelmar6/" + name,
               "#!/bin/sh\nfor a in \"$@\"; do printf '%s|' \"$a\"; done >> " + calls + "\necho >> " + calls + "\n" +
                   body + "\n",
               true);
}

std::string Installation::content(const std::string& name, const std::string& content) const {
  folder.write("content/" + name, content);
  return "'" + folder.file("content/" + name) + "'";
}

std::string Installation::cacheFileOfScript(const std::string& prefix) const {
  return "'" + cacheHome + prefix + "'\"$1\".log";
}

std::vector<std::string> Installation::cacheFiles() const {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(cacheHome)) {
    names.push_back(entry.path().filename().string());
  }
  return names;
}

int Installation::tracedCount(const std::string& text, const std::string& function) const {
  std::string escaped(trace_format::escapeRecordText(text.c_str(), nullptr), '\0');
  trace_format::escapeRecordText(text.c_str(), escaped.data());
  std::string record = " " + function + ": " + escaped + "\n";
  std::string all = trace();
  int count = 0;
  for (size_t at = all.find(record); at != std::string::npos; at = all.find(record, at + 1)) ++count;
  return count;
}

CollectorProcess::~CollectorProcess() {
  if (pid_ <= 0) return;
  kill(pid_, SIGKILL);
  waitpid(pid_, nullptr, 0);
}

bool CollectorProcess::start(const std::map<std::string, std::string>& environment) {
  std::vector<std::string> texts;
  const char* path = std::getenv("PATH");
  texts.push_back(std::string("PATH=") + (path != nullptr ? path : "/usr/bin:/bin"));
  for (const auto& [name, value] : environment) texts.push_back(name + "=" + value);
  std::vector<char*> envp;
  for (std::string& text : texts) envp.push_back(text.data());
  envp.push_back(nullptr);
  char program[] = KV_CLIENT_PATH;
  char* argv[] = {program, nullptr};
  return posix_spawn(&pid_, program, nullptr, nullptr, argv, envp.data()) == 0;
}

int CollectorProcess::wait(int timeoutMs) {
  if (pid_ <= 0) return -1;
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  int status = 0;
  while (waitpid(pid_, &status, WNOHANG) == 0) {
    if (std::chrono::steady_clock::now() > deadline) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
      pid_ = -1;
      return -1;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  pid_ = -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

void CollectorTest::SetUp() {
  ASSERT_TRUE(agent.listening());
  ASSERT_FALSE(install.folder.path().empty());
  install.script("end_collector");
  environment = {{"CP_PORT", std::to_string(agent.port())},
                 {"TOLVAR_HOME", install.tolvarHome},
                 {"KV_REGISTRY_DIR", install.registryRoot},
                 {"KV_TRACE", "all"},
                 {"KV_TRACE_FILE", install.traceFile}};
}

void CollectorTest::startServing() {
  ASSERT_TRUE(collector.start(environment));
  ASSERT_TRUE(agent.accept(10000));
  std::string registration;
  ASSERT_TRUE(agent.readLine(&registration, 10000));
  EXPECT_EQ(registration,
            "<cpciRegister ver=\"4\"><attrGroupList><attrGroup name=\"Epoch_All\" ver=\"1\"/>"
            "<attrGroup name=\"Epoch\" ver=\"1\"/><attrGroup name=\"Packet_References\" ver=\"1\"/>"
            "</attrGroupList></cpciRegister>");
}

std::string CollectorTest::request(const std::string& line, int timeoutMs) {
  std::string response;
  if (!agent.sendLine(line) || !agent.readLine(&response, timeoutMs)) return "";
  return response;
}

void CollectorTest::startRequest(const std::string& group,
                                 const std::vector<std::pair<std::string, std::string>>& items) {
  std::string line = "<startRequestInfo ag=\"" + group + "\" requestStartedID=\"s1\">";
  for (const auto& [name, value] : items) line += "<requestInfo name=\"" + name + "\" value=\"" + value + "\"/>";
  ASSERT_TRUE(agent.sendLine(line + "</startRequestInfo>"));
}

int CollectorTest::shutDown() {
  agent.sendLine("<shutdown/>");
  return collector.wait();
}

std::string dataRequest(const std::string& id, const std::string& group) {
  return "<dataRequest id=\"" + id + "\"><attrGroup name=\"" + group + "\"/></dataRequest>";
}

std::string row(const std::vector<std::string>& values) {
  std::string text = "<in><al>";
  for (const std::string& value : values) text += "<a v=\"" + value + "\"/>";
  return text + "</al></in>";
}

std::string dataResponse(const std::string& id, const std::string& group, const std::string& rows) {
  return "<dataResponse id=\"" + id + "\"><attrGroup name=\"" + group + "\">" + rows + "</attrGroup></dataResponse>";
}

std::string errorResponse(const std::string& id, const std::string& group, int code) {
  return "<dataResponse id=\"" + id + "\"><attrGroup name=\"" + group + "\"><error rc=\"" + std::to_string(code) +
         "\"/></attrGroup></dataResponse>";
}
