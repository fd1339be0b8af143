// SPDX-License-Identifier: Apache-2.0
#include "collector_session.h"

#include <filesystem>
#include <regex>
#include <sstream>

#include "platform/trace_format.h"
#include "support/standin.h"

using namespace cpci;

const std::string kFamUuid = "0123456789abcdef0123456789ABCDEF";

// The calls folder is made up front so that each script's append to calls/<name> has a folder to
// write into; any error here is ignored.
Installation::Installation(Registry registry) : TempInstallation(registry) {
  std::error_code ignored;
  std::filesystem::create_directories(folder.file("calls"), ignored);
}

void Installation::script(const std::string& name, const std::string& body) const {
  std::string calls = "'" + folder.file("calls/" + name) + "'";
  // Each argument is written followed by "|", then echo ends the line, so a run with arguments a
  // and b records "a|b|" and a run without arguments records an empty line; the path is
  // single-quoted so blanks in the folder survive the shell.
  writeScript(name, "#!/bin/sh\nfor a in \"$@\"; do printf '%s|' \"$a\"; done >> " + calls + "\necho >> " + calls +
                        "\n" + body + "\n");
}

void Installation::program(const std::string& name, const std::string& steps) const {
  EXPECT_NE(placeStandIn(folder, "tolvar/pelmar6/" + name,
                         "let cache " + cacheHome + "\nlet calls " + folder.file("calls/") + "\nlet content " +
                             folder.file("content/") + "\nrecord {calls}" + name + "\n" + steps + "\n"),
            "");
}

std::string Installation::content(const std::string& name, const std::string& content) const {
  folder.write("content/" + name, content);
  // The path comes back single-quoted, ready to paste into a script body.
  return "'" + folder.file("content/" + name) + "'";
}

std::string Installation::cacheFileOfScript(const std::string& prefix) const {
  // Only the prefix sits inside single quotes; "$1" stays outside so the shell expands it, e.g.
  // prefix "epoch" with first argument 7 names the cache folder's epoch7.log.
  return "'" + cacheHome + prefix + "'\"$1\".log";
}

std::vector<std::string> Installation::cacheFiles() const {
  std::vector<std::string> names;
  // The order of names follows the directory iterator and is unspecified, so callers compare only
  // against an empty list or sort first.
  for (const auto& entry : std::filesystem::directory_iterator(cacheHome)) {
    names.push_back(entry.path().filename().string());
  }
  return names;
}

int Installation::tracedCount(const std::string& text, const std::string& function) const {
  // The first call, with no buffer, gives the length that sizes the string; the second call fills
  // it.
  std::string escaped(trace_format::escapeRecordText(text.c_str(), nullptr), '\0');
  trace_format::escapeRecordText(text.c_str(), escaped.data());
  // The leading blank and the closing newline make only whole records match, not a longer function
  // name or text.
  std::string record = " " + function + ": " + escaped + "\n";
  std::string all = trace();
  int count = 0;
  // Searching again from one past each hit counts every occurrence in the trace.
  for (size_t at = all.find(record); at != std::string::npos; at = all.find(record, at + 1)) ++count;
  return count;
}

std::string Installation::tracedSeverity(const std::string& text, const std::string& function) const {
  std::string escaped(trace_format::escapeRecordText(text.c_str(), nullptr), '\0');
  trace_format::escapeRecordText(text.c_str(), escaped.data());
  for (const std::string& record : tracedRecords()) {
    // Records read "<severity> <function>: <text>", so the first blank ends the severity word and
    // the remainder must match exactly.
    size_t blank = record.find(' ');
    if (record.compare(blank + 1, std::string::npos, function + ": " + escaped) == 0) return record.substr(0, blank);
  }
  return "";
}

std::vector<std::string> Installation::tracedRecords() const {
  // Only lines with a timestamp to the microsecond and a number before the record match; the
  // capture keeps severity, function and text, and other lines are dropped.
  static const std::regex kRecord(R"(\d{4}-\d{2}-\d{2} \d{2}:\d{2}:\d{2}\.\d{6} \d+ (\w+ [^ ]+: .*))");
  std::vector<std::string> records;
  std::istringstream lines(trace());
  for (std::string line; std::getline(lines, line);) {
    std::smatch match;
    if (std::regex_match(line, match, kRecord)) records.push_back(match[1].str());
  }
  return records;
}

bool CollectorProcess::start(const std::map<std::string, std::string>& environment) {
  std::string error;
  // The error text is discarded; only success reaches the caller.
  return process_.start({KV_CLIENT_PATH}, environmentOf(environment), ChildOptions(), &error);
}

int CollectorProcess::wait(int timeoutMs) {
  // -1 covers three cases: never started, still running at the timeout (then killed), or ended by
  // a signal.
  if (!process_.started()) return -1;
  if (!process_.waitFor(timeoutMs)) {
    process_.kill();
    return -1;
  }
  if (process_.endingSignal() != 0) return -1;
  // A Windows exit code has 32 bits; its low eight are what a POSIX shell
  // would see, so that kv_client's -1 and -2 read 255 and 254 everywhere.
  return process_.exitCode() & 0xff;
}

void CollectorTest::SetUp() {
  ASSERT_TRUE(agent.listening());
  ASSERT_TRUE(install.ready());
  // With no steps, end_collector only records that it ran.
  install.program("end_collector");
  environment = install.collectorEnvironment(agent.port());
  // Full tracing makes the records that traced() and tracedRecords() look for.
  environment["KV_TRACE"] = "all";
}

void CollectorTest::startServing() {
  // The collector must connect within ten seconds, and its first line is the registration.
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
  // A failed send and a missing response both give "", just like an empty line.
  if (!agent.sendLine(line) || !agent.readLine(&response, timeoutMs)) return "";
  return response;
}

void CollectorTest::startRequest(const std::string& group,
                                 const std::vector<std::pair<std::string, std::string>>& items) {
  // Names and values go in as given, so callers pass them already escaped; the start ID is always
  // s1.
  std::string line = "<startRequestInfo ag=\"" + group + "\" requestStartedID=\"s1\">";
  for (const auto& [name, value] : items) line += "<requestInfo name=\"" + name + "\" value=\"" + value + "\"/>";
  ASSERT_TRUE(agent.sendLine(line + "</startRequestInfo>"));
}

int CollectorTest::shutDown() {
  // The send result is ignored; a collector that never ends shows up as -1 from wait.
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
  // The code becomes the rc attribute, e.g. 3 gives <error rc="3"/>.
  return "<dataResponse id=\"" + id + "\"><attrGroup name=\"" + group + "\"><error rc=\"" + std::to_string(code) +
         "\"/></attrGroup></dataResponse>";
}
