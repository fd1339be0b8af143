// SPDX-License-Identifier: Apache-2.0
// WorkingFolder: the process's working folder, which the programs it starts
// inherit (the collector, and the scripts it runs), set to a folder of the
// test's choosing for the object's life. A test that hands hostile text to
// the scripts sets it to an empty folder: a command that the text spells out
// with a relative file name would leave that file there.
#ifndef KV_TESTS_SUPPORT_WORKING_FOLDER_H
#define KV_TESTS_SUPPORT_WORKING_FOLDER_H

#include <filesystem>
#include <string>

class WorkingFolder {
 public:
  explicit WorkingFolder(const std::string& folder) : previous_(std::filesystem::current_path()) {
    std::filesystem::current_path(std::filesystem::u8path(folder));
  }
  ~WorkingFolder() { std::filesystem::current_path(previous_); }
  WorkingFolder(const WorkingFolder&) = delete;
  WorkingFolder& operator=(const WorkingFolder&) = delete;

 private:
  std::filesystem::path previous_;
};

#endif  // KV_TESTS_SUPPORT_WORKING_FOLDER_H
