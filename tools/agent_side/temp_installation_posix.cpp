// SPDX-License-Identifier: Apache-2.0
// The registry of a temporary installation on POSIX: the file-backed
// registry that the collector reads, rooted at the installation's registry
// folder and named to the collector by KV_REGISTRY_DIR.
#include "agent_side/temp_installation.h"

#include <filesystem>

void TempInstallation::setProductHome(const std::string& value) const {
  // The file registry drops one final line feed, as `echo` leaves it.
  folder.write("registry/HKEY_LOCAL_MACHINE/SOFTWARE/BELTROX/KORVANE/2.0/ProductHome", value + "\n");
}

void TempInstallation::removeProductHomeKey() const {
  std::error_code ignored;
  std::filesystem::remove_all(std::filesystem::u8path(registryRoot + "/HKEY_LOCAL_MACHINE"), ignored);
}

std::map<std::string, std::string> TempInstallation::collectorEnvironment(int port) const {
  return {{"CP_PORT", std::to_string(port)},
          {"TOLVAR_HOME", tolvarHome},
          {"KV_REGISTRY_DIR", registryRoot},
          {"KV_TRACE_FILE", traceFile}};
}
