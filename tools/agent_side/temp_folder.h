// SPDX-License-Identifier: Apache-2.0
// TempFolder: a fresh folder of its own under the system's temporary folder
// ($TMPDIR, or /tmp), readable by its owner alone, removed with all it holds
// when the object goes. Tests, the simulator's runs and benchmarks that run
// side by side each get their own.
#ifndef KV_TOOLS_AGENT_SIDE_TEMP_FOLDER_H
#define KV_TOOLS_AGENT_SIDE_TEMP_FOLDER_H

#include <string>

class TempFolder {
 public:
  TempFolder();
  ~TempFolder();
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;

  // The folder itself; empty when it could not be made.
  const std::string& path() const { return path_; }
  // The path of `relative` (folders separated by "/") inside the folder.
  std::string file(const std::string& relative) const;

  // Writes `content` to `relative`, making the folders on the way; with
  // `executable` the file may be run by its owner. Hands back its path.
  std::string write(const std::string& relative, const std::string& content, bool executable = false) const;
  // The file's bytes; empty when it does not exist.
  std::string read(const std::string& relative) const;
  bool exists(const std::string& relative) const;

 private:
  std::string path_;
};

#endif  // KV_TOOLS_AGENT_SIDE_TEMP_FOLDER_H
