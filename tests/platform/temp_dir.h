// A temporary folder for one test, removed with everything in it.
#ifndef KV_TESTS_PLATFORM_TEMP_DIR_H
#define KV_TESTS_PLATFORM_TEMP_DIR_H

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

class TempDir {
 public:
  TempDir() {
    char pattern[] = "/tmp/kv_platform_XXXXXX";
    path_ = mkdtemp(pattern);
  }
  ~TempDir() { std::filesystem::remove_all(path_); }
  const std::string& path() const { return path_; }
  std::string file(const std::string& name) const { return path_ + "/" + name; }
  // Writes `content` to `name` (folders created) and returns its path.
  std::string write(const std::string& name, const std::string& content, bool executable = false) const {
    std::string target = file(name);
    std::filesystem::create_directories(std::filesystem::path(target).parent_path());
    std::ofstream(target, std::ios::binary) << content;
    if (executable) std::filesystem::permissions(target, std::filesystem::perms::owner_all);
    return target;
  }

 private:
  std::string path_;
};

#endif  // KV_TESTS_PLATFORM_TEMP_DIR_H
