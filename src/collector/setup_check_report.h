// SPDX-License-Identifier: Apache-2.0
// The setup check's report: a heading, one line per item, and the closing
// lines. An item's line is one of
//   ok    ITEM: what would be used
//   info  ITEM: what would be used, and what to know about it
//   WARN  ITEM: what is wrong. To fix: ... (the groups are served all the same)
//   FAIL  ITEM: what is wrong. To fix: ... Data requests for G would be answered N.
//   --    ITEM: not looked at, and why
// Every line is written as the trace writes a record's text (control
// characters escaped), so that a value read from the setup cannot break a
// line or drive the terminal. The report keeps what each group's data
// requests would be answered, and counts the failures and warnings, for the
// closing lines.
#ifndef KV_COLLECTOR_SETUP_CHECK_REPORT_H
#define KV_COLLECTOR_SETUP_CHECK_REPORT_H

#include "collector/attribute_groups.h"
#include "collector/collector_context.h"
#include "foundation/printf_format.h"
#include "platform/path_probe.h"

namespace kv_client {

using namespace cpci;

enum class Verdict { kOk, kInfo, kWarning, kFailure, kNotLooked };

// Room for a line: a few working paths, each of which a fix may quote.
inline constexpr int kLineSize = 16 * kPathSize;

// A line's text, formed printf-style; cut, never overrun, when it is longer
// than a line holds.
struct LineText {
  LineText(const char* format, ...) KV_PRINTF_FORMAT(2, 3);
  // Appends to the text, cut as above.
  void add(const char* format, ...) KV_PRINTF_FORMAT(2, 3);
  operator const char*() const { return text; }
  char text[kLineSize];
};

// The steps of a collection run at which a data request can be refused, in
// the order a run takes them (collection_run.cpp); an incomplete setup
// comes before all of them. The first step that refuses a request gives
// its answer: the run goes no further, so what a later step would answer
// never comes into it.
enum class RunStep {
  kScriptWay,         // another user could change the script: the group's setup-failure code
  kCacheFileName,     // the cache file's path cannot be formed: 5
  kCacheFolderWay,    // another user could change the way to the cache folder: the setup-failure code
  kCacheFolderFiles,  // a stale cache file's name cannot be cleared (the setup-failure code) or
                      // Packet_References' input file cannot be written (4)
  kScriptStart,       // the script cannot be started: 5
  kScriptRun,         // the script cannot leave its cache file, as the example scripts then fail: 5
};

// What a finding makes a run answer a group's data requests, and the step
// at which the run meets it.
struct RunAnswer {
  RunStep step;
  const char* code;  // a static text; null: the finding leaves the group served
};

// What a finding makes a run answer each group's data requests, in group
// order.
struct GroupAnswers {
  RunAnswer of[kGroupCount];
};

// What data requests get when the setup is incomplete: each group's
// setup-failure code, in group order, and the same in words. A run answers
// so, too, at the steps where another user could change a script or the
// way to the cache folder, and where it cannot clear a cache file's name.
inline constexpr const char* kSetupFailureAnswers[kGroupCount] = {"3", "2", "4"};
inline constexpr const char* kSetupEffect =
    "Data requests for Epoch would be answered 3, for Epoch_All 2 and for Packet_References 4";
// Each group's setup-failure code, met at `step`.
constexpr GroupAnswers setupFailureAt(RunStep step) {
  return {{{step, kSetupFailureAnswers[0]}, {step, kSetupFailureAnswers[1]}, {step, kSetupFailureAnswers[2]}}};
}
// 5, what data requests get when their scripts fail, for every group, met
// at `step`.
constexpr GroupAnswers scriptFailureAt(RunStep step) { return {{{step, "5"}, {step, "5"}, {step, "5"}}}; }

// "Data requests for <group> would be answered <answer>".
LineText answeredEffect(int group, const char* answer);
// The same for each group that `answers` gives a code, joined: "Data
// requests for Epoch would be answered 3, for Epoch_All 2 and for
// Packet_References 4".
LineText answersEffect(const GroupAnswers& answers);

// What stands at a path where a folder or file should be, in a finding's
// words: "does not exist", "is a file, not a folder", "cannot be looked at".
const char* pathKindText(platform::PathKind kind);
// "<shown> <what stands there>", and ": <reason>" when the system gave one.
LineText pathKindFinding(const char* shown, platform::PathKind kind, const char* reason);

class SetupReport {
 public:
  // The first line: the version and the user the check looks as.
  void writeHeading() const;
  // One item's line; a failure or warning is counted. `fix` and `effect`
  // may be null.
  void item(Verdict verdict, const char* item, const char* finding, const char* fix = nullptr,
            const char* effect = nullptr);

  // The collector would not reach the agent: no group would be registered.
  void expectNoConnection() { connects_ = false; }
  // Data requests of `group` would be answered as `answer` says, unless a
  // finding that a run meets at an earlier step answers them already;
  // whichever item finds it first.
  void answer(int group, RunAnswer answer);
  // The same for every group.
  void answerEvery(const GroupAnswers& answers);

  // The closing lines: how each group's data requests would be answered
  // (with the setup-failure codes when `setupOk` is false), then the counts.
  // 0 when every group could be served, 1 otherwise.
  int summarize(bool setupOk) const;

 private:
  bool connects_ = true;
  // What a data request of each group would get beyond an incomplete setup:
  // the answer of the earliest step that refuses it; a null code while the
  // group could be served.
  RunAnswer answers_[kGroupCount] = {};
  int failures_ = 0;
  int warnings_ = 0;
};

}  // namespace kv_client

#endif  // KV_COLLECTOR_SETUP_CHECK_REPORT_H
