// SPDX-License-Identifier: Apache-2.0
// The script's processes read from /proc/<pid>/stat: parent, process group,
// session and start time of every process, in a few passes, since a child
// may be listed before its parent.
#include "script_processes.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace cpci::platform {

namespace {

// A descendant listed before its parent is taken in a later pass.
constexpr int kMostPasses = 4;

struct ProcessStat {
  char state;
  pid_t parent;
  pid_t group;
  pid_t session;
  unsigned long long startTime;
};

// "pid (name) S ppid pgrp session tty tpgid flags minflt cminflt majflt
// cmajflt utime stime cutime cstime priority nice threads itreal starttime":
// the name may hold blanks and parentheses, so the fields are read after
// the last ")".
bool readStat(const char* pid, ProcessStat* stat) {
  char path[32];
  std::snprintf(path, sizeof path, "/proc/%s/stat", pid);
  int descriptor = open(path, O_RDONLY | O_CLOEXEC);
  if (descriptor < 0) return false;
  char text[512];
  ssize_t length = read(descriptor, text, sizeof text - 1);
  close(descriptor);
  if (length <= 0) return false;
  text[length] = '\0';
  const char* fields = std::strrchr(text, ')');
  if (fields == nullptr) return false;
  return std::sscanf(fields + 1, " %c %d %d %d %*d %*d %*u %*u %*u %*u %*u %*u %*u %*d %*d %*d %*d %*d %*d %llu",
                     &stat->state, &stat->parent, &stat->group, &stat->session, &stat->startTime) == 5;
}

bool isNumber(const char* name) {
  if (*name == '\0') return false;
  for (const char* p = name; *p != '\0'; ++p) {
    if (*p < '0' || *p > '9') return false;
  }
  return true;
}

}  // namespace

void ScriptProcesses::signalAll(int signal, bool scriptUnreaped) {
  readProcesses();
  kill(-script_, signal);
  if (scriptUnreaped) kill(script_, signal);
  for (int i = 0; i < count_; ++i) {
    if (known_[i].running) kill(known_[i].pid, signal);
  }
}

int ScriptProcesses::outsideGroup() const {
  int outside = 0;
  for (int i = 0; i < count_; ++i) outside += known_[i].outsideGroup ? 1 : 0;
  return outside;
}

void ScriptProcesses::readProcesses() {
  for (int i = 0; i < count_; ++i) known_[i].running = false;
  for (int pass = 0; pass < kMostPasses; ++pass) {
    DIR* folder = opendir("/proc");
    if (folder == nullptr) return;
    bool added = false;
    while (dirent* entry = readdir(folder)) {
      ProcessStat stat{};
      if (!isNumber(entry->d_name) || !readStat(entry->d_name, &stat) || stat.state == 'Z') continue;
      added |= take(static_cast<pid_t>(std::atol(entry->d_name)), stat.parent, stat.group, stat.session,
                    stat.startTime);
    }
    closedir(folder);
    if (!added) return;
  }
}

bool ScriptProcesses::take(pid_t pid, pid_t parent, pid_t group, pid_t session, unsigned long long startTime) {
  if (pid == script_) return false;
  Known* known = find(pid);
  if (known != nullptr && known->startTime == startTime) {
    known->running = true;
    known->outsideGroup |= group != script_;
    return false;
  }
  bool belongs = session == script_ || parent == script_ || find(parent) != nullptr;
  // A process that took the id of one that ended is the later one.
  if (known != nullptr) known->running = false;
  if (!belongs) return false;
  if (known == nullptr) {
    if (count_ == kMaxKnown) return false;
    known = &known_[count_++];
  }
  *known = Known{pid, startTime, group != script_, true};
  return true;
}

ScriptProcesses::Known* ScriptProcesses::find(pid_t pid) {
  for (int i = 0; i < count_; ++i) {
    if (known_[i].pid == pid) return &known_[i];
  }
  return nullptr;
}

}  // namespace cpci::platform
