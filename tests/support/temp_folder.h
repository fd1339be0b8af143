// TempFolder: a fresh folder for one test in the system's folder for
// temporary files ($TMPDIR or /tmp; %TEMP% on Windows), removed with all it
// holds when the object goes. Tests that run in parallel each get their own.
// Paths are UTF-8 texts with the platform's separator (std::filesystem is
// given them through u8path: on Windows its narrow texts are not UTF-8).
#ifndef KV_TESTS_SUPPORT_TEMP_FOLDER_H
#define KV_TESTS_SUPPORT_TEMP_FOLDER_H

#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>

class TempFolder {
 public:
  // `prefix` begins the folder's name, so that a test can put characters of
  // its choice into the path.
  explicit TempFolder(const std::string& prefix = "kv_test_") {
    std::error_code error;
    std::filesystem::path base = std::filesystem::temp_directory_path(error);
    if (error) return;
    std::random_device seed;
    std::mt19937_64 random(seed());
    for (int attempt = 0; attempt < 100; ++attempt) {
      std::filesystem::path candidate = base / std::filesystem::u8path(prefix + std::to_string(random() % 1000000000));
      if (std::filesystem::create_directory(candidate, error)) {
        path_ = candidate.make_preferred().u8string();
        return;
      }
    }
  }
  ~TempFolder() {
    std::error_code ignored;
    if (!path_.empty()) std::filesystem::remove_all(std::filesystem::u8path(path_), ignored);
  }
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;

  // The folder itself; empty when it could not be made.
  const std::string& path() const { return path_; }
  // `relative` ("a/b") under the folder, with the platform's separators.
  std::string file(const std::string& relative) const { return native(relative).u8string(); }
  // The same as a std::filesystem path.
  std::filesystem::path native(const std::string& relative) const {
    return (std::filesystem::u8path(path_) / std::filesystem::u8path(relative)).make_preferred();
  }

  // Writes `content` to `relative`, making the folders on the way.
  void write(const std::string& relative, const std::string& content, bool executable = false) const {
    std::filesystem::path target = native(relative);
    std::filesystem::create_directories(target.parent_path());
    std::ofstream(target, std::ios::binary | std::ios::trunc) << content;
    if (executable) {
      std::filesystem::permissions(target, std::filesystem::perms::owner_all | std::filesystem::perms::group_read |
                                               std::filesystem::perms::group_exec);
    }
  }
  // The file's bytes; empty when it does not exist.
  std::string read(const std::string& relative) const {
    std::ifstream in(native(relative), std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  bool exists(const std::string& relative) const { return std::filesystem::exists(native(relative)); }

 private:
  std::string path_;
};

#endif  // KV_TESTS_SUPPORT_TEMP_FOLDER_H
