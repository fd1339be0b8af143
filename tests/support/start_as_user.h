// SPDX-License-Identifier: Apache-2.0
// Starting a program as another user, which ChildProcess cannot do
// (posix_spawn does not change the user): for the tests that run kv_client
// as an unprivileged user, whom permission bits stop (the tests run as
// root, whom they do not). POSIX only.
#ifndef KV_TESTS_SUPPORT_START_AS_USER_H
#define KV_TESTS_SUPPORT_START_AS_USER_H

#include <sys/types.h>

#include <map>
#include <string>
#include <vector>

// Stands for the user of this process: no change of user.
constexpr uid_t kThisUser = static_cast<uid_t>(-1);

// Forks and runs `command` (a program's path and its arguments) with exactly
// `environment` and PATH=/usr/bin:/bin, as the user `user` with the group of
// the same number and no supplementary groups, and with standard output and
// standard error on `output` and `error` where those are not -1. A child
// that cannot become the user ends with 126, one that cannot run the
// program with 127. The child's pid, or -1 when fork failed.
pid_t startAsUser(uid_t user, const std::vector<std::string>& command,
                  const std::map<std::string, std::string>& environment, int output = -1, int error = -1);

#endif  // KV_TESTS_SUPPORT_START_AS_USER_H
