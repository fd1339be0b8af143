// SPDX-License-Identifier: Apache-2.0
// Temporary folders on std::filesystem: a random name is tried until
// creating the folder succeeds, which it does only when nothing of that name
// was there, so two processes never share one. Paths are UTF-8 texts, handed
// to std::filesystem through u8path (on Windows its plain narrow texts are
// not UTF-8).
#include "agent_side/temp_folder.h"

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>

namespace fs = std::filesystem;

namespace {

constexpr int kAttempts = 100;

std::string makeFolder() {
  std::error_code error;
  fs::path base = fs::temp_directory_path(error);
  if (error) return "";
  std::random_device seed;
  std::mt19937_64 random(seed());
  for (int attempt = 0; attempt < kAttempts; ++attempt) {
    char name[32];
    std::snprintf(name, sizeof name, "kv_%012llx",
                  static_cast<unsigned long long>(random() & 0xffffffffffffULL));
    fs::path folder = base / name;
    if (!fs::create_directory(folder, error)) {
      if (error) return "";
      continue;  // the name is taken
    }
    fs::permissions(folder, fs::perms::owner_all, error);
    return folder.make_preferred().u8string();
  }
  return "";
}

}  // namespace

TempFolder::TempFolder() : path_(makeFolder()) {}

TempFolder::~TempFolder() {
  std::error_code ignored;
  if (!path_.empty()) fs::remove_all(fs::u8path(path_), ignored);
}

std::string TempFolder::file(const std::string& relative) const {
  std::string path = path_ + "/" + relative;
  return fs::u8path(path).make_preferred().u8string();
}

std::string TempFolder::write(const std::string& relative, const std::string& content, bool executable) const {
  fs::path target = fs::u8path(file(relative));
  std::error_code error;
  fs::create_directories(target.parent_path(), error);
  std::ofstream(target, std::ios::binary | std::ios::trunc) << content;
  if (executable) {
    fs::permissions(target, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec, error);
  }
  return target.u8string();
}

std::string TempFolder::read(const std::string& relative) const {
  std::ifstream in(fs::u8path(file(relative)), std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

bool TempFolder::exists(const std::string& relative) const {
  std::error_code error;
  return fs::exists(fs::u8path(file(relative)), error);
}
