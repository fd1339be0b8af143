// SPDX-License-Identifier: Apache-2.0
// The machine line, from /proc/cpuinfo, the online cores and uname.
#include "machine_line.h"

#include <cstdio>
#include <cstring>
#include <sys/utsname.h>
#include <unistd.h>

namespace {

std::string cpuModel() {
  std::FILE* file = std::fopen("/proc/cpuinfo", "r");
  if (file == nullptr) return "unknown CPU";
  char line[512];
  std::string model = "unknown CPU";
  // Takes the first "model name" line only; its value starts two bytes past the colon, skipping ":
  // ", and trailing line feeds and blanks are cut. Without such a line, "unknown CPU" stays.
  while (std::fgets(line, sizeof line, file) != nullptr) {
    const char* colon = std::strchr(line, ':');
    if (std::strncmp(line, "model name", 10) != 0 || colon == nullptr) continue;
    model = colon + 2;
    model.erase(model.find_last_not_of("\n ") + 1);
    break;
  }
  std::fclose(file);
  return model;
}

}  // namespace

std::string machineLine() {
  utsname system{};
  uname(&system);
  // The core count is the processors online now, as sysconf reports them.
  return cpuModel() + ", " + std::to_string(sysconf(_SC_NPROCESSORS_ONLN)) + " cores, Linux " + system.release;
}
