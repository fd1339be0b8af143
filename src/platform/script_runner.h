// Running a script file directly, without a shell, and waiting for its end.
// The script inherits the environment, the working folder and the standard
// streams; no shell ever reads the path or an argument. It starts with every
// signal at its default action and none blocked, whatever the caller has.
#ifndef KV_PLATFORM_SCRIPT_RUNNER_H
#define KV_PLATFORM_SCRIPT_RUNNER_H

namespace platform {

struct ScriptOutcome {
  // The exit code; 128 + the signal number for a script ended by a signal;
  // 127 when the file cannot be started or its end cannot be learnt.
  int status;
  // The script ran longer than the time limit and was ended; `status` is
  // then whatever it ended with, which may look like success.
  bool timedOut;
};

// Undoes what the process may have inherited that would keep it from
// learning how its scripts ended (on POSIX: SIGCHLD ignored, with which the
// system reaps children itself). Call once at start-up, before any script
// runs; where nothing stands in the way it does nothing.
void prepareForScripts();

// Runs `path` with argv = `arguments` (null-terminated, arguments[0] is the
// path itself) and waits for it. With `timeoutSeconds` above 0 the script
// runs in a process group of its own; when it outlives the limit the group
// gets SIGTERM and, after a short grace period, SIGKILL. The limit holds
// also where the system offers no way to be told of the script's end. The
// child is always reaped.
ScriptOutcome runScript(const char* path, const char* const* arguments, int timeoutSeconds);

}  // namespace platform

#endif  // KV_PLATFORM_SCRIPT_RUNNER_H
