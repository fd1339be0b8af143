// SPDX-License-Identifier: Apache-2.0
#include "support/standin.h"

#include <filesystem>

#include "agent_side/child_process.h"

namespace fs = std::filesystem;

std::string placeStandIn(const TempFolder& folder, const std::string& relative, const std::string& steps) {
  std::string program = folder.file(relative + kProgramSuffix);
  // A new description is enough to change what it does; and on Windows a
  // program that runs (a background child of an earlier run) cannot be
  // replaced.
  std::error_code error;
  if (!fs::exists(fs::u8path(program), error)) {
    fs::create_directories(fs::u8path(program).parent_path(), error);
    fs::copy_file(fs::u8path(KV_SCRIPT_STANDIN_PATH), fs::u8path(program), error);
    if (error) return "";
  }
  folder.write(relative + ".steps", steps);
  return program;
}
