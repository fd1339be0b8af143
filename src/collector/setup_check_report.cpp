// SPDX-License-Identifier: Apache-2.0
// The setup check's report: the lines it writes and what it keeps for the
// closing lines. Every line goes through the trace's escaping, so that it
// stays one line.
#include "collector/setup_check_report.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "collector/group_settings.h"
#include "platform/trace_format.h"

namespace kv_client {

namespace {

// Every label is four characters wide, so the items line up; kNotLooked gets "--  ".
const char* label(Verdict verdict) {
  switch (verdict) {
    case Verdict::kOk:
      return "ok  ";
    case Verdict::kInfo:
      return "info";
    case Verdict::kWarning:
      return "WARN";
    case Verdict::kFailure:
      return "FAIL";
    case Verdict::kNotLooked:
      break;
  }
  return "--  ";
}

// Writes one line of output, control characters escaped as in the trace.
void printLine(const char* line) {
  // The room is four times a line, for escapes that take more than one character. escapeRecordText
  // returns the escaped length, which places the terminator.
  char shown[4 * kLineSize];
  shown[trace_format::escapeRecordText(line, shown)] = '\0';
  std::printf("%s\n", shown);
}

// "1 failure", "2 failures".
LineText counted(int count, const char* noun) { return LineText("%d %s%s", count, noun, count == 1 ? "" : "s"); }

}  // namespace

LineText::LineText(const char* format, ...) {
  va_list arguments;
  va_start(arguments, format);
  // vsnprintf truncates a longer result to the fixed buffer and still terminates it.
  std::vsnprintf(text, sizeof text, format, arguments);
  va_end(arguments);
}

void LineText::add(const char* format, ...) {
  // Appends at the current end. Once the buffer is full, later adds only rewrite the terminator.
  size_t used = std::strlen(text);
  va_list arguments;
  va_start(arguments, format);
  std::vsnprintf(text + used, sizeof text - used, format, arguments);
  va_end(arguments);
}

LineText answeredEffect(int group, const char* answer) {
  return LineText("Data requests for %s would be answered %s", kAttributeGroups[group].name, answer);
}

LineText answersEffect(const GroupAnswers& answers) {
  // Counts the groups that have an answer first, so that the last one is joined with " and". With
  // groups A, B and C answered x, y and z, the result reads "Data requests for A would be answered
  // x, for B y and for C z". With no answers it is empty.
  int count = 0;
  for (const RunAnswer& answer : answers.of) count += answer.code != nullptr ? 1 : 0;
  LineText effect("%s", "");
  int written = 0;
  for (int group = 0; group < kGroupCount; ++group) {
    const char* code = answers.of[group].code;
    if (code == nullptr) continue;
    const char* name = kAttributeGroups[group].name;
    if (written == 0) {
      effect.add("Data requests for %s would be answered %s", name, code);
    } else {
      effect.add("%s for %s %s", written + 1 == count ? " and" : ",", name, code);
    }
    ++written;
  }
  return effect;
}

const char* pathKindText(platform::PathKind kind) {
  switch (kind) {
    case platform::PathKind::kMissing:
      return "does not exist";
    case platform::PathKind::kRegularFile:
      return "is a file, not a folder";
    case platform::PathKind::kFolder:
      return "is a folder, not a file";
    case platform::PathKind::kOther:
      return "is neither a file nor a folder";
    case platform::PathKind::kUnreachable:
      break;
  }
  return "cannot be looked at";
}

LineText pathKindFinding(const char* shown, platform::PathKind kind, const char* reason) {
  // An empty reason leaves out the ": " along with it.
  return LineText("%s %s%s%s", shown, pathKindText(kind), *reason ? ": " : "", reason);
}

void SetupReport::writeHeading() const {
  char user[platform::kReasonSize];
  platform::describeUser(user);
  printLine(LineText("kv_client %s: checking the setup as %s; nothing is connected and no script is run.", KV_VERSION,
                     user));
}

void SetupReport::item(Verdict verdict, const char* item, const char* finding, const char* fix, const char* effect) {
  // These counts feed summarize's closing line. A null fix or effect leaves that part out of the
  // line.
  if (verdict == Verdict::kFailure) ++failures_;
  if (verdict == Verdict::kWarning) ++warnings_;
  LineText line("%s  %s: %s.", label(verdict), item, finding);
  if (fix != nullptr) line.add(" To fix: %s.", fix);
  if (effect != nullptr) line.add(" %s.", effect);
  printLine(line);
}

void SetupReport::answer(int group, RunAnswer answer) {
  RunAnswer& kept = answers_[group];
  // Keeps, for each group, the answer from the earliest step, and ignores a null code. A kept step
  // 3 is replaced by a step 2 but not by a step 5, and an equal step keeps the first answer.
  if (answer.code == nullptr) return;
  if (kept.code == nullptr || answer.step < kept.step) kept = answer;
}

void SetupReport::answerEvery(const GroupAnswers& answers) {
  for (int group = 0; group < kGroupCount; ++group) answer(group, answers.of[group]);
}

int SetupReport::summarize(bool setupOk) const {
  int unserved = 0;
  for (int group = 0; group < kGroupCount; ++group) {
    const char* name = kAttributeGroups[group].name;
    // The order of precedence is: no connection, then an incomplete setup with the group's own
    // setup_failure_code, then a kept answer. Only a group that none of these reaches could be
    // served, and only such a group skips the unserved count.
    if (!connects_) {
      printLine(LineText("group %s: would not be registered: the collector would not reach the agent", name));
    } else if (!setupOk) {
      printLine(LineText("group %s: data requests would be answered %d: the setup is incomplete", name,
                         kGroupSettings[group].setup_failure_code));
    } else if (answers_[group].code != nullptr) {
      printLine(LineText("group %s: data requests would be answered %s", name, answers_[group].code));
    } else {
      printLine(LineText("group %s: could be served", name));
      continue;
    }
    ++unserved;
  }
  // Returns 0 when every group could be served and 1 otherwise. Warnings alone never make the
  // result 1.
  if (unserved == 0) {
    printLine(LineText("Every group could be served (%s).", counted(warnings_, "warning").text));
    return 0;
  }
  printLine(LineText("%d of %d groups could not be served (%s, %s).", unserved, kGroupCount,
                     counted(failures_, "failure").text, counted(warnings_, "warning").text));
  return 1;
}

}  // namespace kv_client
