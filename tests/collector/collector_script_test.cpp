// SPDX-License-Identifier: Apache-2.0
// The collector's script runs: the KV_SCRIPT_TIMEOUT setting and the record
// written when a script outlives it.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "collector/collector_script.h"
#include "support/temp_folder.h"
#include "support/trace_capture.h"

using namespace cpci;

KV_TRACE_UNIT();

namespace {

// Runs the script at `path` with one argument inside a traced function, so each call adds an Entry
// and an Exit record around what the run itself records; the same seconds give both the deadline
// and the limit that the record names.
platform::ScriptOutcome runTraced(const std::string& path, int timeoutSeconds,
                                  const char* argument = "one argument") {
  TRACE_FUNCTION("runTraced");
  const char* arguments[] = {path.c_str(), argument, nullptr};
  return kv_client::runCollectorScript(arguments, kv_client::runDeadline(timeoutSeconds), timeoutSeconds, trace);
}

// Only plain decimal digits count: null, empty, signed, suffixed, blank-led and hexadecimal texts
// give 0, and a number too large for the range is held to kMaxScriptTimeoutSeconds.
TEST(CollectorScriptTest, ParsesTheTimeLimit) {
  struct Case {
    const char* text;
    int seconds;
  } cases[] = {{nullptr, 0}, {"", 0},    {"1", 1},        {"30", 30},        {"0", 0},
               {"-5", 0},    {"5s", 0},  {" 5", 0},       {"abc", 0},        {"0x10", 0},
               {"2147483", 2147483},     {"99999999999999999999", kv_client::kMaxScriptTimeoutSeconds}};
  for (const Case& c : cases) {
    EXPECT_EQ(kv_client::parseScriptTimeout(c.text), c.seconds) << (c.text ? c.text : "null");
  }
}

// A script that writes its first argument to "argument" beside it and
// exits 3, and one that runs until it is ended.
#ifdef _WIN32
const char* kArgumentScript = "script.bat";
// %~dp0 is the batch file's folder and %~1 its first argument without quotes; echo ends the line
// with CR LF, which kWrittenArgument expects.
const char* kArgumentScriptText = "@echo off\r\n>\"%~dp0argument\" echo %~1\r\nexit /b 3\r\n";
const char* kWrittenArgument = "one argument\r\n";
const char* kSlowScript = "slow.bat";
const char* kSlowScriptText = "@echo off\r\n:again\r\ngoto again\r\n";
#else
const char* kArgumentScript = "script";
// printf '%s' writes the argument with no line feed, so the file holds it byte for byte.
const char* kArgumentScriptText = "#!/bin/sh\nprintf '%s' \"$1\" > \"$(dirname \"$0\")/argument\"\nexit 3\n";
const char* kWrittenArgument = "one argument";
const char* kSlowScript = "slow";
// 30 seconds lie far beyond the 1-second limit of the outliving test.
const char* kSlowScriptText = "#!/bin/sh\nsleep 30\n";
#endif

TEST(CollectorScriptTest, ReturnsTheExitCodeAndPassesArgumentsUnchanged) {
  TempFolder folder;
  folder.write(kArgumentScript, kArgumentScriptText, true);
  TraceCapture capture;
  platform::ScriptOutcome outcome = runTraced(folder.file("script"), 0);
  EXPECT_EQ(outcome.status, 3);
  EXPECT_FALSE(outcome.timedOut);
  EXPECT_EQ(folder.read("argument"), kWrittenArgument);
  // A script that does not exist gives the status 127.
  EXPECT_EQ(runTraced(folder.file("missing"), 0).status, 127);
  // The record of a script that cannot start gives the system's reason.
  std::vector<std::string> texts = capture.texts();
  // Five records: Entry and Exit of the first run, which records nothing else, then Entry, the
  // start failure and Exit of the second.
  ASSERT_EQ(texts.size(), 5u);
  EXPECT_EQ(std::vector<std::string>({texts[0], texts[1], texts[2], texts[4]}),
            (std::vector<std::string>{"Entry", "Exit", "Entry", "Exit"}));
  std::string unstartable = "Script " + folder.file("missing") + " could not be started: ";
  EXPECT_EQ(texts[3].substr(0, unstartable.size()), unstartable);
  EXPECT_GT(texts[3].size(), unstartable.size());
}

#ifndef _WIN32
TEST(CollectorScriptTest, AScriptEndedByASignalIsNamed) {
  TempFolder folder;
  folder.write("crash", "#!/bin/sh\nkill -SEGV $$\n", true);
  TraceCapture capture(TRC_ERROR);
  // A script ended by a signal gives 128 plus the signal's number, 11 for SIGSEGV.
  EXPECT_EQ(runTraced(folder.file("crash"), 0).status, 128 + 11);
  EXPECT_EQ(capture.texts(),
            (std::vector<std::string>{"Script " + folder.file("crash") + " was ended by signal SIGSEGV"}));
}
#endif

TEST(CollectorScriptTest, ScriptOutlivingTheLimitIsEndedAndNamed) {
  TempFolder folder;
  folder.write(kSlowScript, kSlowScriptText, true);
  TraceCapture capture(TRC_ERROR);
  auto start = std::chrono::steady_clock::now();
  platform::ScriptOutcome outcome = runTraced(folder.file("slow"), 1);
  // The status 128 + 15 and timedOut mark a script ended at the limit; staying under 10 seconds
  // shows it was not left to run its 30-second sleep.
  EXPECT_EQ(outcome.status, 128 + 15);
  EXPECT_TRUE(outcome.timedOut);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
  EXPECT_EQ(capture.texts(),
            (std::vector<std::string>{"Script " + folder.file("slow") + " exceeded the time limit of 1 seconds"}));
}

#ifdef _WIN32
// A batch file is not given what cmd.exe would read: it does not run, and
// the record says which script, what and where.
TEST(CollectorScriptTest, ABatchFileRefusedForItsArgumentsIsNamed) {
  TempFolder folder;
  folder.write(kArgumentScript, kArgumentScriptText);
  TraceCapture capture(TRC_ERROR);
  // An argument with a percent sign is refused before the run: no "argument" file appears, and the
  // refused character is given back.
  platform::ScriptOutcome outcome = runTraced(folder.file("script"), 0, "100%");
  EXPECT_EQ(outcome.refusedCharacter, '%');
  EXPECT_FALSE(folder.exists("argument"));
  // A percent sign in the script's own path is refused the same way.
  folder.write("100%/" + std::string(kArgumentScript), kArgumentScriptText);
  EXPECT_EQ(runTraced(folder.file("100%/script"), 0, "plain").refusedCharacter, '%');
  EXPECT_EQ(capture.texts(),
            (std::vector<std::string>{
                "Script " + folder.file("script") +
                    " not run: argument 1 holds a percent sign (%), which a batch file cannot be given",
                "Script " + folder.file("100%/script") +
                    " not run: its path holds a percent sign (%), which a batch file cannot be given"}));
}
#endif

}  // namespace
