// SPDX-License-Identifier: Apache-2.0
// The setup check's items of the environment: each value is parsed by the
// code that start-up and the trace library parse it with, and a text that
// those read other than as written (digits with something after them, a
// KV_TRACE with a mistake) is a warning that names what is in force.
#include "collector/setup_check_environment.h"

#include <cstdio>
#include <cstring>

#include "collector/collector_script.h"
#include "cpci/decimal_text.h"
#include "foundation/trace.h"
#include "platform/environment.h"
#include "platform/registry.h"
#include "platform/text_file.h"
#include "platform/trace_control.h"
#include "platform/trace_output.h"

namespace kv_client {

namespace {

// True only for a nonempty text of ASCII digits alone, so a sign, a space or anything after the
// digits makes it false. The checks below use it to tell a value that is read as written from one
// that a parser reads as something else; an empty text is never decimal.
bool isDecimal(const char* text) {
  if (*text == '\0') return false;
  for (const char* p = text; *p != '\0'; ++p) {
    if (*p < '0' || *p > '9') return false;
  }
  return true;
}

// Writes the flags in hex, then the names of the set bits among error, flow and detail in
// parentheses, such as "(error, flow)" for those two bits. When none of the three is set, the
// separator " (" is never written, so the closing part is " (no records)" instead of ")".
void describeFlags(unsigned flags, char* out, size_t size) {
  formText(out, size, "0x%02x", flags);
  const struct {
    unsigned flag;
    const char* name;
  } names[] = {{TRC_ERROR, "error"}, {TRC_FLOW, "flow"}, {TRC_DETAIL, "detail"}};
  size_t used = std::strlen(out);
  const char* separator = " (";
  for (const auto& name : names) {
    if ((flags & name.flag) == 0) continue;
    // snprintf returns the length it wanted to write, so on truncation `used` can reach or pass
    // `size`. The check below then stops before `out + used` would point past the buffer.
    used += static_cast<size_t>(std::snprintf(out + used, size - used, "%s%s", separator, name.name));
    separator = ", ";
    if (used >= size) return;
  }
  std::snprintf(out + used, size - used, "%s", flags & (TRC_ERROR | TRC_FLOW | TRC_DETAIL) ? ")" : " (no records)");
}

// The trace library's own open decides, so that the check and the
// collector agree on every file; a file that the trial made goes again.
void checkTraceFile(SetupReport& report) {
  const char* file = platform::environmentValue("KV_TRACE_FILE");
  if (file == nullptr || *file == '\0') {
    report.item(Verdict::kOk, "KV_TRACE_FILE", "not set: records go to standard error");
    return;
  }
  // Taken before the trial open, which may create the file. Only a file that did not exist before
  // is removed once the trial succeeds.
  bool existed = platform::fileExists(file);
  char why[platform::kTrustPathSize + platform::kReasonSize];
  platform::TraceFile trial = platform::kNoTraceFile;
  platform::TraceFileIdentity identity;
  platform::TraceOpening opening = platform::openTraceFile(file, &trial, &identity, why, sizeof why);
  // A refusal means the trace library will not write there at all, by the file's kind, its owner
  // or the folder above it; any other outcome that is not kOpened means it could not be appended
  // to.
  if (opening == platform::TraceOpening::kRefused) {
    report.item(Verdict::kWarning, "KV_TRACE_FILE",
                LineText("%s must not take the records (%s): records would go to standard error instead", file, why),
                "name a regular file of root or this user, in a folder whose way only they can change");
    return;
  }
  if (opening != platform::TraceOpening::kOpened) {
    report.item(Verdict::kWarning, "KV_TRACE_FILE",
                LineText("%s cannot be appended to (%s%s): records would go to standard error instead", file,
                         existed ? "" : "cannot create it: ", why),
                "let this user write that regular file, or name another");
    return;
  }
  platform::closeTraceFile(trial);
  if (!existed) platform::removeFile(file);
  report.item(Verdict::kOk, "KV_TRACE_FILE", LineText("records are appended to %s", file));
}

}  // namespace

// A person who runs the check has no agent's port at hand: CP_PORT is set
// by the agent when it starts the collector.
void checkAgentPort(SetupReport& report) {
  const char* text = platform::environmentValue("CP_PORT");
  if (text == nullptr) {
    report.item(Verdict::kInfo, "CP_PORT",
                "not set: set by the agent when it starts the collector (started without it, the collector exits "
                "255 at once, registering no group)");
    return;
  }
  // portFromText gives 0 for a text that is not a port from 1 to 65535. expectNoConnection makes
  // summarize report every group as not registered.
  int port = portFromText(text);
  if (port == 0) {
    report.expectNoConnection();
    report.item(Verdict::kFailure, "CP_PORT", LineText("\"%s\" is not a port number from 1 to 65535", text),
                "set CP_PORT to the agent's port",
                "The collector would fail to connect and exit 254 after about 30 seconds of retries");
  } else if (!isDecimal(text)) {
    report.item(Verdict::kWarning, "CP_PORT", LineText("\"%s\" is read as port %d", text, port),
                "set CP_PORT to the number alone");
  } else {
    report.item(Verdict::kOk, "CP_PORT", LineText("%d, the agent's port on 127.0.0.1", port));
  }
}

void checkTrace(SetupReport& report) {
  const char* text = platform::environmentValue("KV_TRACE");
  char flags[96];
  // parseFlags takes the raw text, null included, so this one description serves for the unset
  // case, the valid case and the mistaken case. In the last case it describes the default flags
  // that are in force.
  describeFlags(trace_control::parseFlags(text), flags, sizeof flags);
  char mistake[kPathSize];
  if (text == nullptr) {
    report.item(Verdict::kOk, "KV_TRACE", LineText("not set: flags %s, the default", flags));
  } else if (!trace_control::describeFlagMistake(text, mistake, sizeof mistake)) {
    report.item(Verdict::kOk, "KV_TRACE", LineText("\"%s\": flags %s", text, flags));
  } else {
    report.item(Verdict::kWarning, "KV_TRACE",
                LineText("\"%s\" not used: %s; in force: flags %s, the default, and the collector's first record "
                         "is a warning that says so",
                         text, mistake, flags),
                LineText("use %s; none or 0 silences the trace", trace_control::kFlagWords));
  }
  // The trace file is checked whatever KV_TRACE holds.
  checkTraceFile(report);
}

// Without a time limit the collector waits for a script as long as it runs,
// and reads no request meanwhile.
void checkScriptTimeout(SetupReport& report) {
  const char* timeout = platform::environmentValue("KV_SCRIPT_TIMEOUT");
  // The seconds that start-up would use. The branches below only decide how that value is
  // reported.
  int seconds = parseScriptTimeout(timeout);
  constexpr const char* kNoLimit =
      "scripts run without a time limit: a script that hangs holds every later request of the agent";
  if (timeout == nullptr) {
    report.item(Verdict::kInfo, "KV_SCRIPT_TIMEOUT", LineText("not set: %s", kNoLimit));
  } else if (!isDecimal(timeout)) {
    report.item(Verdict::kWarning, "KV_SCRIPT_TIMEOUT",
                LineText("\"%s\" is not a whole number of seconds: %s", timeout, kNoLimit),
                "set it to a whole number of seconds, or unset it");
  } else if (seconds == 0) {
    report.item(Verdict::kInfo, "KV_SCRIPT_TIMEOUT", LineText("0: %s", kNoLimit));
  } else if (readDecimal(timeout) > kMaxScriptTimeoutSeconds) {
    report.item(Verdict::kWarning, "KV_SCRIPT_TIMEOUT",
                LineText("%s seconds is beyond the longest limit the collector can watch: %d seconds are in force",
                         timeout, seconds),
                LineText("set it to at most %d", kMaxScriptTimeoutSeconds));
  } else {
    report.item(Verdict::kOk, "KV_SCRIPT_TIMEOUT",
                LineText("%d seconds; a script that runs longer is ended and its request answered 5", seconds));
  }
}

void checkRowBufferSize(SetupReport& report) {
  const char* size = platform::environmentValue("CDP_CPCI_INITIAL_SIZE");
  // A text that is not a number still yields some size, the one start-up would take, and the
  // warning shows it.
  int bytes = rowBufferSizeFromText(size, kDefaultRowBufferSize);
  if (size == nullptr) {
    report.item(Verdict::kOk, "CDP_CPCI_INITIAL_SIZE", LineText("not set: %d bytes, the default", bytes));
  } else if (!isDecimal(size)) {
    report.item(Verdict::kWarning, "CDP_CPCI_INITIAL_SIZE",
                LineText("\"%s\" is not a number: read as %d bytes", size, bytes),
                "set it to a number of bytes, or unset it");
  } else {
    report.item(Verdict::kOk, "CDP_CPCI_INITIAL_SIZE", LineText("%d bytes", bytes));
  }
}

void checkRegistryFolder(SetupReport& report) {
  const char* root = platform::registryRoot();
  // A null root means this system has no registry of files, so no line is written.
  if (root == nullptr) return;
  const char* variable = platform::environmentValue("KV_REGISTRY_DIR");
  // An empty KV_REGISTRY_DIR is reported like an unset one, as the default.
  report.item(Verdict::kOk, "KV_REGISTRY_DIR",
              variable != nullptr && *variable != '\0' ? LineText("%s", root) : LineText("not set: %s, the default", root));
}

}  // namespace kv_client
