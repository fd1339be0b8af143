// SPDX-License-Identifier: Apache-2.0
// Reading /proc/<pid>/stat and /proc/<pid>/status.
#include "process_stats.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <unistd.h>

namespace {

// Time on a CPU in nanoseconds, the first field of schedstat.
double scheduledSeconds(pid_t pid) {
  std::string path = "/proc/" + std::to_string(pid) + "/schedstat";
  std::FILE* file = std::fopen(path.c_str(), "r");
  if (file == nullptr) return -1;
  unsigned long long nanoseconds = 0;
  bool read = std::fscanf(file, "%llu", &nanoseconds) == 1;
  std::fclose(file);
  return read ? static_cast<double>(nanoseconds) / 1e9 : -1;
}

double tickedSeconds(pid_t pid) {
  std::string path = "/proc/" + std::to_string(pid) + "/stat";
  std::FILE* file = std::fopen(path.c_str(), "r");
  if (file == nullptr) return -1;
  char line[1024];
  bool read = std::fgets(line, sizeof line, file) != nullptr;
  std::fclose(file);
  if (!read) return -1;
  // The command name may hold blanks: fields are counted from its ")".
  // After it: state, then ppid .. cmajflt (10 fields), then utime, stime.
  const char* afterName = std::strrchr(line, ')');
  unsigned long userTicks = 0;
  unsigned long systemTicks = 0;
  if (afterName == nullptr ||
      std::sscanf(afterName + 1, " %*c %*d %*d %*d %*d %*d %*u %*u %*u %*u %*u %lu %lu", &userTicks,
                  &systemTicks) != 2) {
    return -1;
  }
  return static_cast<double>(userTicks + systemTicks) / static_cast<double>(sysconf(_SC_CLK_TCK));
}

}  // namespace

double processCpuSeconds(pid_t pid) {
  double seconds = scheduledSeconds(pid);
  return seconds >= 0 ? seconds : tickedSeconds(pid);
}

long processStatusKb(pid_t pid, const char* field) {
  std::string path = "/proc/" + std::to_string(pid) + "/status";
  std::FILE* file = std::fopen(path.c_str(), "r");
  if (file == nullptr) return -1;
  size_t fieldLength = std::strlen(field);
  char line[256];
  long kb = -1;
  while (kb < 0 && std::fgets(line, sizeof line, file) != nullptr) {
    if (std::strncmp(line, field, fieldLength) == 0 && line[fieldLength] == ':') {
      std::sscanf(line + fieldLength + 1, "%ld", &kb);
    }
  }
  std::fclose(file);
  return kb;
}
