// SPDX-License-Identifier: Apache-2.0
#include "support/start_as_user.h"

#include <grp.h>
#include <unistd.h>

namespace {

// The pointers point into `texts` itself, so it must outlive them unchanged; the closing null
// marks the end that execve looks for.
std::vector<char*> pointersTo(std::vector<std::string>& texts) {
  std::vector<char*> pointers;
  for (std::string& text : texts) pointers.push_back(text.data());
  pointers.push_back(nullptr);
  return pointers;
}

}  // namespace

pid_t startAsUser(uid_t user, const std::vector<std::string>& command,
                  const std::map<std::string, std::string>& environment, int output, int error) {
  std::vector<std::string> words = command;
  std::vector<std::string> variables{"PATH=/usr/bin:/bin"};
  for (const auto& [name, value] : environment) variables.push_back(name + "=" + value);
  // Built before the fork: the child only makes system calls.
  std::vector<char*> argv = pointersTo(words);
  std::vector<char*> envp = pointersTo(variables);
  pid_t pid = fork();
  // Only the child goes past here; the parent gets the child's pid, or -1 when fork failed.
  if (pid != 0) return pid;
  if (output != -1) dup2(output, STDOUT_FILENO);
  if (error != -1) dup2(error, STDERR_FILENO);
  // Groups are dropped and the group set before setuid, since an unprivileged user could no longer
  // change them; 126 keeps this failure apart from execve's 127.
  if (user != kThisUser && (setgroups(0, nullptr) != 0 || setgid(user) != 0 || setuid(user) != 0)) _exit(126);
  execve(argv[0], argv.data(), envp.data());
  _exit(127);
}
