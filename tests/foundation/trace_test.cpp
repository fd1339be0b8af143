// SPDX-License-Identifier: Apache-2.0
#include <gtest/gtest.h>

#include <cstdlib>
#include <iterator>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "foundation/trace_scope.h"
#include "platform/trace_control.h"
#include "platform/trace_output.h"
#include "support/system_kind.h"
#include "support/temp_folder.h"
#include "support/test_environment.h"
#include "support/trace_capture.h"

using namespace cpci;

KV_TRACE_UNIT();

namespace {

// Writes one record of each kind. Its exit record shows the value passed to trace.result, which is
// also returned: -1 gives "Exit rc=-4".
int tracedFunction(int value) {
  TRACE_FUNCTION("tracedFunction");
  TRACE_ERROR("error %d", value);
  TRACE_DETAIL("detail %d", value);
  // TRACE_ALWAYS takes its severity explicitly, and a captured record keeps its trailing line
  // feed.
  TRACE_ALWAYS(TRC_SEVERITY_ERROR, "always %d\n", value);
  if (value < 0) return trace.result(-4);
  return trace.result(value);
}

void tracedWithoutValue() {
  TRACE_FUNCTION("tracedWithoutValue");
  // 18 bytes fill one dump row of 16 and a second row of 2.
  TRACE_DUMP("0123456789abcdefXY", 18, "caption %d \n", 7);
}

TEST(TraceTest, ParsesFlagTextsAndTellsWhetherEveryWordIsKnown) {
  struct Case {
    const char* text;
    unsigned flags;
    bool allKnown;
  } cases[] = {{nullptr, TRC_ERROR, true},
               {"none", 0, true},
               {"0", 0, true},
               {"error", TRC_ERROR, true},
               {"FLOW,Detail", TRC_FLOW | TRC_DETAIL, true},
               {"all", TRC_ERROR | TRC_FLOW | TRC_DETAIL, true},
               {"error, flow", TRC_ERROR | TRC_FLOW, true},
               {"flow,", TRC_FLOW, true},
               {"65", 0x41, true},
               {"0xC1", 0xC1, true},
               // A mistake never silences the errors: the default stands.
               {"", TRC_ERROR, false},
               {" ", TRC_ERROR, false},
               {"bogus,error", TRC_ERROR, false},
               {"detial,flow", TRC_ERROR, false},
               {"none,bogus", TRC_ERROR, false},
               {"error,,flow", TRC_ERROR, false},
               {"12abc", TRC_ERROR, false}};
  for (const Case& c : cases) {
    // Presetting the opposite answer proves parseFlags writes the flag. Null gives the default,
    // TRC_ERROR, with every word known. A text with any mistake also falls back to TRC_ERROR, with
    // allKnown false. "65" is read as decimal, giving 0x41.
    bool allKnown = !c.allKnown;
    EXPECT_EQ(trace_control::parseFlags(c.text, &allKnown), c.flags) << (c.text ? c.text : "null");
    EXPECT_EQ(allKnown, c.allKnown) << (c.text ? c.text : "null");
    // Without the out-parameter the flags are the same.
    EXPECT_EQ(trace_control::parseFlags(c.text), c.flags) << (c.text ? c.text : "null");
  }
}

TEST(TraceTest, NamesTheMistakeInAFlagText) {
  struct Case {
    const char* text;
    const char* mistake;  // "" for none
  } cases[] = {{nullptr, ""},
               {"error,flow", ""},
               {"", "it is empty"},
               {"bogus", "\"bogus\" is no flag name"},
               {"error,verbose, Detail,0x1q,", "\"verbose\", \"0x1q\" are no flag names"},
               {"error,,flow", "\"\" is no flag name"}};
  for (const Case& c : cases) {
    // The preset shows the buffer is always written, empty when there is no mistake. The return
    // value is true only when a mistake is named.
    char mistake[128] = "unchanged";
    EXPECT_EQ(trace_control::describeFlagMistake(c.text, mistake, sizeof mistake), *c.mistake != '\0')
        << (c.text ? c.text : "null");
    EXPECT_STREQ(mistake, c.mistake) << (c.text ? c.text : "null");
  }
}

TEST(TraceTest, ScopeWritesEntryRecordsAndExitWithTheResult) {
  // With no flags given, the capture keeps flow and detail records as well.
  TraceCapture capture;
  EXPECT_EQ(tracedFunction(3), 3);
  EXPECT_EQ(capture.texts(),
            (std::vector<std::string>{"Entry", "error 3", "detail 3", "always 3\n", "Exit rc=3"}));
  for (const TraceRecord& r : capture.records) EXPECT_EQ(r.function, "tracedFunction");

  // Clearing makes back() the exit record of the second call.
  capture.records.clear();
  tracedFunction(-1);
  EXPECT_EQ(capture.records.back().text, "Exit rc=-4");
}

TEST(TraceTest, FlagsGateEachKindOfRecord) {
  // Under TRC_ERROR only, the entry, detail and exit records drop out. The TRACE_ALWAYS record
  // stays.
  TraceCapture capture(TRC_ERROR);
  tracedFunction(1);
  EXPECT_EQ(capture.texts(), (std::vector<std::string>{"error 1", "always 1\n"}));

  // With flags 0, only the TRACE_ALWAYS record remains.
  trace_control::setFlags(0);
  capture.records.clear();
  tracedFunction(1);
  EXPECT_EQ(capture.texts(), (std::vector<std::string>{"always 1\n"}));
}

TEST(TraceTest, ExitWithoutValueAndDump) {
  TraceCapture capture;
  tracedWithoutValue();
  // Five records: Entry, the caption, two dump rows, and Exit.
  ASSERT_EQ(capture.records.size(), 5u);
  EXPECT_EQ(capture.records[0].text, "Entry");
  EXPECT_EQ(capture.records[1].text, "caption 7 \n");
  // The row shows "0123" as the hex bytes 30 31 32 33.
  EXPECT_NE(capture.records[2].text.find("30 31 32 33"), std::string::npos);
  EXPECT_NE(capture.records[2].text.find("|0123456789abcdef|"), std::string::npos);
  EXPECT_NE(capture.records[3].text.find("|XY|"), std::string::npos);
  // A scope that never calls result exits with a bare "Exit".
  EXPECT_EQ(capture.records[4].text, "Exit");
}

// What `write` leaves in a fresh trace file (KV_TRACE_FILE) under the
// flags KV_TRACE=`flags`.
std::string traceFileAfter(const char* flags, void (*write)()) {
  TempFolder folder;
  setEnvironment("KV_TRACE_FILE", folder.file("trace"));
  setEnvironment("KV_TRACE", flags);
  // The trace reads KV_TRACE_FILE and KV_TRACE only on reload, so each change is followed by
  // reloadFromEnvironment.
  trace_control::reloadFromEnvironment();
  write();
  unsetEnvironment("KV_TRACE_FILE");
  unsetEnvironment("KV_TRACE");
  // Reloading after unsetting puts the trace back on its default output before the file is read.
  trace_control::reloadFromEnvironment();
  return folder.read("trace");
}

TEST(TraceTest, RecordsGoToTheTraceFileInTheRecordFormat) {
  // Under "error,flow", the detail record is missing from the expected lines.
  std::string content = traceFileAfter("error,flow", [] { tracedFunction(5); });
  auto prefix = [](const std::string& severity) {
    // A record line holds a date, a time with microseconds, the process id, the severity word, the
    // function name and then the text.
    return R"(\d{4}-\d{2}-\d{2} \d{2}:\d{2}:\d{2}\.\d{6} )" + std::to_string(platform::currentProcessId()) + " " +
           severity + " tracedFunction: ";
  };
  std::regex expected(prefix("flow") + "Entry\n" + prefix("error") + "error 5\n" + prefix("error") + "always 5\n" +
                      prefix("flow") + "Exit rc=5\n");
  EXPECT_TRUE(std::regex_match(content, expected)) << content;
}

void everySeverity() {
  TRACE_FUNCTION("everySeverity");
  TRACE_ERROR("failed");
  TRACE_WARNING("survived");
  TRACE_INFO("installed at /opt");
  TRACE_DETAIL("looked at");
  TRACE_ALWAYS(TRC_SEVERITY_INFO, "unconditional fact");
  // TRC_Printf takes the scope's entry and a line number. The expected table lists its record as
  // an error.
  TRC_Printf(trace.entry(), __LINE__, "printed");
  TRACE_DUMP("ab", 2, "dumped");
}

// Every record says what it reports, in the sink and in the record line
// (after the process id, before the function): error, warning and info
// under the error flag, detail records and dumps, and the flow events.
TEST(TraceTest, EachRecordSaysItsSeverity) {
  const struct {
    const char* text;
    int severity;
    const char* word;
  } expected[] = {{"Entry", TRC_SEVERITY_FLOW, "flow"},
                  {"failed", TRC_SEVERITY_ERROR, "error"},
                  {"survived", TRC_SEVERITY_WARNING, "warning"},
                  {"installed at /opt", TRC_SEVERITY_INFO, "info"},
                  {"looked at", TRC_SEVERITY_DETAIL, "detail"},
                  {"unconditional fact", TRC_SEVERITY_INFO, "info"},
                  {"printed", TRC_SEVERITY_ERROR, "error"},
                  {"dumped", TRC_SEVERITY_DETAIL, "detail"},
                  {"Exit", TRC_SEVERITY_FLOW, "flow"}};
  {
    TraceCapture capture;
    everySeverity();
    // The dump writes its caption and one hex row, so there are 10 records. The hex row is index
    // 8, between "dumped" and "Exit".
    ASSERT_EQ(capture.records.size(), std::size(expected) + 1) << "the dump's line too";
    for (const auto& e : expected) EXPECT_EQ(capture.severityOf(e.text), e.severity) << e.text;
    EXPECT_EQ(capture.records[8].severity, TRC_SEVERITY_DETAIL) << capture.records[8].text;
  }
  // "all" lets every record through to the file.
  std::istringstream content(traceFileAfter("all", everySeverity));
  std::regex record(R"(\d{4}-\d{2}-\d{2} \d{2}:\d{2}:\d{2}\.\d{6} \d+ (\w+) everySeverity: (.*))");
  size_t next = 0;
  for (std::string line; std::getline(content, line);) {
    std::smatch match;
    if (!std::regex_match(line, match, record)) continue;  // the dump's line
    ASSERT_LT(next, std::size(expected)) << line;
    EXPECT_EQ(match[2].str(), expected[next].text);
    EXPECT_EQ(match[1].str(), expected[next].word) << line;
    ++next;
  }
  EXPECT_EQ(next, std::size(expected));
}

// How many lines of `content` end with exactly `record`
// ("<severity> <function>: <text>").
int countRecords(const std::string& content, const std::string& record) {
  std::istringstream lines(content);
  int count = 0;
  for (std::string line; std::getline(lines, line);) {
    // The line must end with record and have a space just before it, so only a whole severity
    // field counts. For example, "... 42 error tracedFunction: error 2" counts, while "...xerror
    // tracedFunction: error 2" does not.
    count += line.size() > record.size() && line.compare(line.size() - record.size(), record.size(), record) == 0 &&
             line[line.size() - record.size() - 1] == ' ';
  }
  return count;
}

// A KV_TRACE that the trace cannot read keeps the error records on, and
// says so once, in a warning that names the value and the words it takes;
// none and 0 still silence the trace.
TEST(TraceTest, AFlagTextWithAMistakeKeepsErrorsOnAndSaysSo) {
  struct Case {
    const char* flags;
    const char* mistake;  // "" when none
    bool errors;
    bool flow;
  } cases[] = {
      {"", "it is empty", true, false},
      {"bogus", "\"bogus\" is no flag name", true, false},
      {"detial,flow", "\"detial\" is no flag name", true, false},
      {"error", "", true, false},
      {"flow", "", false, true},
      {"none", "", false, false},
      {"0", "", false, false},
  };
  for (const Case& c : cases) {
    // The C runtime of Windows holds no empty variable.
    if (kOnWindows && *c.flags == '\0') continue;
    // Two calls show the warning is written once, not once per record.
    std::string content = traceFileAfter(c.flags, [] {
      tracedFunction(1);
      tracedFunction(2);
    });
    std::string warning = std::string("warning tracedFunction: KV_TRACE \"") + c.flags + "\" not used: " + c.mistake +
                          "; error records are written, the default. It takes error, flow, detail, all or none, "
                          "comma-separated, or a number (decimal, or hexadecimal with 0x); none or 0 silences the trace";
    EXPECT_EQ(countRecords(content, warning), *c.mistake != '\0' ? 1 : 0) << c.flags << "\n" << content;
    EXPECT_EQ(countRecords(content, "error tracedFunction: error 2"), c.errors ? 1 : 0) << c.flags << "\n" << content;
    // Each of the two calls writes one Entry.
    EXPECT_EQ(countRecords(content, "flow tracedFunction: Entry"), c.flow ? 2 : 0) << c.flags << "\n" << content;
  }
}

// Whatever a record's text holds, agent-supplied values included, the
// record stays on its one line: line feeds and carriage returns inside it
// are written as \n and \r, other control characters as \xNN, and only one
// final line feed still just ends the line. Dump lines keep their format.
TEST(TraceTest, RecordsInTheTraceFileAreAlwaysOneLine) {
  static const struct Case {
    const char* text;
    const char* written;
  } cases[] = {
      {"plain", "plain"},
      {"ends with a line feed\n", "ends with a line feed"},
      {"\nCommand returned with status 0", "\\nCommand returned with status 0"},
      {"two line feeds\n\n", "two line feeds\\n"},
      {"\n", ""},
      {"Cache /c/epochx\r\n2099-01-01 00:00:00.000000 1 kv_client::main: forged.log not found",
       "Cache /c/epochx\\r\\n2099-01-01 00:00:00.000000 1 kv_client::main: forged.log not found"},
      {"tab\tbell\a\x1b[31m\x7f end", "tab\\x09bell\\x07\\x1b[31m\\x7f end"},
      {"a backslash \\n stays", "a backslash \\n stays"},
      {"bytes above ASCII \xc3\xa9 stay", "bytes above ASCII \xc3\xa9 stay"},
  };
  // The cases go through TRACE_ALWAYS with error severity, so all of them are written.
  std::istringstream content(traceFileAfter("detail", [] {
    TRACE_FUNCTION("escaping");
    for (const Case& c : cases) TRACE_ALWAYS(TRC_SEVERITY_ERROR, "%s", c.text);
    TRACE_DUMP("a\nb\r\x01", 5, "caption\n");
  }));
  std::vector<std::string> lines;
  for (std::string line; std::getline(content, line);) lines.push_back(line);
  // One line per case, plus the dump's caption line and its single hex row. The "\n" case becomes
  // an empty text.
  ASSERT_EQ(lines.size(), std::size(cases) + 2);
  std::regex prefix(R"(\d{4}-\d{2}-\d{2} \d{2}:\d{2}:\d{2}\.\d{6} \d+ error escaping: )");
  for (size_t i = 0; i < std::size(cases); ++i) {
    std::smatch match;
    // match_continuous anchors the prefix at the start of the line.
    ASSERT_TRUE(std::regex_search(lines[i], match, prefix, std::regex_constants::match_continuous)) << lines[i];
    EXPECT_EQ(match.suffix().str(), cases[i].written) << cases[i].text;
  }
  // The caption's final line feed only ends its line.
  EXPECT_EQ(lines[std::size(cases)].substr(lines[std::size(cases)].size() - 9), ": caption");
  // Five bytes are shown in hex. The 11 missing byte columns of three characters each, plus two
  // spaces, pad the row, and control bytes show as '.'.
  EXPECT_EQ(lines.back(), "  00000000  61 0a 62 0d 01" + std::string(11 * 3 + 2, ' ') + "|a.b..|");
}

TEST(TraceTest, ZeroFilledLockIsFreeAndReusableAfterDestroy) {
  // A static lock starts zero-filled, and the test name says such a lock is free.
  static SVC_Lock lock;
  SVC_GetLock(&lock);
  SVC_ReleaseLock(&lock);
  SVC_DestroyLock(&lock);
  // After destroy the lock can be taken again, and held reads 1 while it is taken.
  SVC_GetLock(&lock);
  EXPECT_EQ(lock.held.load(), 1);
  SVC_ReleaseLock(&lock);
}

TEST(TraceTest, SleepCanBeReplaced) {
  TraceCapture capture;
  // While a capture is active, each SVC_Sleep request is recorded in capture.sleeps.
  SVC_Sleep(16);
  EXPECT_EQ(capture.sleeps, std::vector<int>{16});
}

TEST(TraceTest, GetEnvFallsBackToDefault) {
  setEnvironment("KV_TRACE_TEST_VAR", "x");
  // SVC_GetEnv returns the variable's value when it is set, and otherwise the default it is given.
  EXPECT_STREQ(SVC_GetEnv("KV_TRACE_TEST_VAR", nullptr), "x");
  unsetEnvironment("KV_TRACE_TEST_VAR");
  EXPECT_EQ(SVC_GetEnv("KV_TRACE_TEST_VAR", nullptr), nullptr);
  EXPECT_STREQ(SVC_GetEnv("KV_TRACE_TEST_VAR", "d"), "d");
}

}  // namespace
