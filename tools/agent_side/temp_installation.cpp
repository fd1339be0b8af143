// SPDX-License-Identifier: Apache-2.0
// Laying out a temporary installation and putting scripts into it.
#include "agent_side/temp_installation.h"

#include <filesystem>

namespace fs = std::filesystem;

// The initializers call folder.file, which works because folder is declared before these members
// and is already built; moving it below them in the class would call file on an unbuilt folder.
TempInstallation::TempInstallation(Registry registry)
    : tolvarHome(folder.file("tolvar")),
      registryRoot(folder.file("registry")),
      korvaneHome(folder.file("korvane")),
      cacheHome(folder.file("korvane/var/cache/global_monitor/")),
      traceFile(folder.file("trace.log")) {
  // With no folder there is nowhere to lay anything out, and ready() then reports false.
  if (folder.path().empty()) return;
  std::error_code error;
  // Making the script folder also makes tolvarHome above it, and making the cache folder makes
  // korvaneHome; errors are left for ready() to find.
  fs::create_directories(fs::u8path(scriptPath("")), error);
  fs::create_directories(fs::u8path(cacheHome), error);
  if (registry == Registry::kProductHome) setProductHome(korvaneHome);
}

bool TempInstallation::ready() const {
  std::error_code error;
  return !folder.path().empty() && fs::is_directory(fs::u8path(scriptPath("")), error) &&
         fs::is_directory(fs::u8path(cacheHome), error);
}

std::string TempInstallation::scriptPath(const std::string& name) const {
  return folder.file("tolvar/pelmar6/" + name);
}

std::string TempInstallation::writeScript(const std::string& name, const std::string& text) const {
  return folder.write("tolvar/pelmar6/" + name, text, true);
}

bool TempInstallation::copyScript(const std::string& name, const std::string& source, std::string* error) const {
  std::error_code failure;
  fs::copy_file(fs::u8path(source), fs::u8path(scriptPath(name)), fs::copy_options::overwrite_existing, failure);
  if (failure) *error = "cannot copy " + source + ": " + failure.message();
  return !failure;
}
