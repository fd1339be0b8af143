// SPDX-License-Identifier: Apache-2.0
// TempInstallation: a throwaway installation for one provider run, in a
// TempFolder of its own: the agent's home (TOLVAR_HOME) with its script
// folder pelmar6/, the registry value ProductHome naming a Korvane home,
// that home's cache folder, and a trace file. The caller puts the scripts
// in. How the registry value is kept is the system's own: on POSIX a folder
// tree of the installation's, named by KV_REGISTRY_DIR
// (temp_installation_posix.cpp); on Windows the machine's one registry key,
// which installations that live at the same time share
// (temp_installation_windows.cpp).
#ifndef KV_TOOLS_AGENT_SIDE_TEMP_INSTALLATION_H
#define KV_TOOLS_AGENT_SIDE_TEMP_INSTALLATION_H

#include <map>
#include <string>

#include "agent_side/temp_folder.h"

class TempInstallation {
 public:
  // Whether laying the installation out stores the registry value
  // ProductHome, naming its Korvane home. An installation whose collector
  // never reads it can leave the registry alone: on Windows the machine has
  // one such value, which installations living at the same time share.
  enum class Registry { kProductHome, kUntouched };

  // Lays the installation out; ready() tells whether that worked.
  explicit TempInstallation(Registry registry = Registry::kProductHome);
  TempInstallation(const TempInstallation&) = delete;
  TempInstallation& operator=(const TempInstallation&) = delete;

  bool ready() const;

  // Stores `value` as the registry value ProductHome.
  void setProductHome(const std::string& value) const;
  // Removes the Korvane key that holds ProductHome, so that the collector
  // cannot open it.
  void removeProductHomeKey() const;

  // The path of the script `name` in the script folder.
  std::string scriptPath(const std::string& name) const;
  // Writes the script `name` with `text`, executable; its path.
  std::string writeScript(const std::string& name, const std::string& text) const;
  // Copies the program `source` into the script folder as `name`; false
  // with `error` set when that fails.
  bool copyScript(const std::string& name, const std::string& source, std::string* error) const;

  // What a collector needs to run here against the agent on `port`:
  // CP_PORT, TOLVAR_HOME, where the registry is, and KV_TRACE_FILE.
  std::map<std::string, std::string> collectorEnvironment(int port) const;

  TempFolder folder;
  std::string tolvarHome;
  std::string registryRoot;
  std::string korvaneHome;
  std::string cacheHome;  // with a final separator
  std::string traceFile;
};

#endif  // KV_TOOLS_AGENT_SIDE_TEMP_INSTALLATION_H
