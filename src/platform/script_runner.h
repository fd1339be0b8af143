// SPDX-License-Identifier: Apache-2.0
// Running a script file directly, without a shell, and waiting for its end.
// The script inherits the environment, the working folder and the standard
// streams, and no other descriptor or handle; no shell ever reads the path
// or an argument. It starts with every signal at its default action and
// none blocked, whatever the caller has.
//
// On POSIX the script starts in a session of its own, so that it and every
// process it starts can be ended together, and a terminal's signals reach
// it only through the collector. While it runs, SIGTERM, SIGINT and SIGHUP
// (those at their default action) do not end the caller at once: the
// script is ended first and the outcome names the signal, for the caller to
// clean up and then end as the signal would (process_signal.h).
//
// On Windows the script is found by its path with an extension added: the
// first of .com, .exe, .bat and .cmd that exists. Programs are started
// directly; batch files through cmd.exe, with every argument quoted so that
// cmd reads none of its characters. The few characters that cmd reads even
// so are refused: a batch file whose path or arguments hold '"', '%', a
// carriage return or a line feed is not run. A script's environment there
// also holds NoDefaultCurrentDirectoryInExePath, so that neither cmd.exe
// nor the system takes a program that the script names from the working
// folder.
#ifndef KV_PLATFORM_SCRIPT_RUNNER_H
#define KV_PLATFORM_SCRIPT_RUNNER_H

#include <cstddef>

#include "deadline.h"

namespace cpci::platform {

struct ScriptOutcome {
  // The exit code; 128 + the signal number for a script ended by a signal
  // (143 on Windows for one ended at the time limit); 127 when the file
  // cannot be started, was refused or its end cannot be learnt.
  int status = 127;
  // The script ran longer than the time limit and was ended; `status` is
  // then whatever it ended with, which may look like success.
  bool timedOut = false;
  // Windows only: the character of the batch file's path (refusedArgument
  // 0) or of argument number refusedArgument that made the run be refused;
  // 0 when the script was not refused.
  char refusedCharacter = 0;
  int refusedArgument = 0;
  // Why the file could not be started, in the system's words ("No such file
  // or directory"); empty when it started.
  char startFailure[128] = "";
  // POSIX: the signal that ended a script that the runner did not end (at
  // the deadline or on a termination signal); 0 otherwise.
  int endSignal = 0;
  // POSIX: SIGTERM, SIGINT or SIGHUP, the first that came while the script
  // ran; 0 when none did. The script was ended as at the deadline.
  int terminationSignal = 0;
  // POSIX: how many processes of a script that was ended had left its
  // process group; they were signalled one by one and not waited for.
  int processesOutsideGroup = 0;
};

// Undoes what the process may have inherited that would keep it from
// learning how its scripts ended (on POSIX: SIGCHLD ignored, with which the
// system reaps children itself). Call once at start-up, before any script
// runs; where nothing stands in the way it does nothing.
void prepareForScripts();

// Runs `path` with argv = `arguments` (null-terminated, arguments[0] is the
// path itself) and waits for it. A script still running when a `deadline`
// that is set passes, or when a termination signal comes, is ended: on
// POSIX its process group, the script itself and every process of it found
// outside the group get SIGTERM, and SIGKILL when the script has not ended
// after 1.5 s; its end is then awaited 0.5 s at most, so that the outcome
// comes within 2 s whatever the script does (status 127 when its end could
// not be learnt). A deadline that has passed already starts nothing
// (timedOut). The limit holds also where the system offers no way to be
// told of the script's end. On Windows the script runs in a job object
// instead, and the whole job is ended at the deadline.
ScriptOutcome runScript(const char* path, const char* const* arguments, const Deadline& deadline);

// The file that runScript starts for `path`, into `out` of `size` bytes:
// `path` itself on POSIX; on Windows the first of path.com, path.exe,
// path.bat and path.cmd that exists, or `path` itself when none does.
// False when it does not fit.
bool scriptFile(const char* path, char* out, size_t size);

}  // namespace cpci::platform

#endif  // KV_PLATFORM_SCRIPT_RUNNER_H
