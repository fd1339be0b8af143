// Running a script file directly, without a shell, and waiting for its end.
// The script inherits the environment, the working folder and the standard
// streams; no shell ever reads the path or an argument.
#ifndef KV_PLATFORM_SCRIPT_RUNNER_H
#define KV_PLATFORM_SCRIPT_RUNNER_H

namespace platform {

struct ScriptOutcome {
  // The exit code; 128 + the signal number for a script ended by a signal;
  // 127 when the file cannot be started.
  int status;
  // The script ran longer than the time limit and was ended.
  bool timedOut;
};

// Runs `path` with argv = `arguments` (null-terminated, arguments[0] is the
// path itself) and waits for it. With `timeoutSeconds` above 0 the script
// runs in a process group of its own; when it outlives the limit the group
// gets SIGTERM and, after a short grace period, SIGKILL. The child is always
// reaped.
ScriptOutcome runScript(const char* path, const char* const* arguments, int timeoutSeconds);

}  // namespace platform

#endif  // KV_PLATFORM_SCRIPT_RUNNER_H
