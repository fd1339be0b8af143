// The temporary installation that the collector runs in during a benchmark.
#include "bench_installation.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "child_process.h"

namespace fs = std::filesystem;

namespace {

// Copied from scriptsFolder into scriptHome by create.
const char* const kScripts[] = {"get_one_epoch", "list_one_pkt"};

bool writeFile(const std::string& path, const std::string& content) {
  std::ofstream file(path, std::ios::binary);
  file << content;
  return static_cast<bool>(file);
}

}  // namespace

BenchInstallation::~BenchInstallation() {
  // An empty root means mkdtemp never succeeded, so there is nothing to remove; errors of
  // remove_all are ignored.
  if (root_.empty()) return;
  std::error_code ignored;
  fs::remove_all(root_, ignored);
}

bool BenchInstallation::create(const std::string& scriptsFolder) {
  // mkdtemp rewrites the XXXXXX in place, so the pattern must be a writable array.
  char pattern[] = "/tmp/kv-bench-XXXXXX";
  if (mkdtemp(pattern) == nullptr) {
    std::perror("mkdtemp");
    return false;
  }
  root_ = pattern;
  std::error_code error;
  std::string registryKey = root_ + "/registry/HKEY_LOCAL_MACHINE/SOFTWARE/BELTROX/KORVANE/2.0";
  for (const std::string& folder : {scriptHome(), cacheHome(), registryKey}) {
    if (!fs::create_directories(folder, error)) {
      std::fprintf(stderr, "cannot create %s: %s\n", folder.c_str(), error.message().c_str());
      return false;
    }
  }
  // ProductHome names root/korvane, the home whose cache folder cacheHome is.
  if (!writeFile(registryKey + "/ProductHome", root_ + "/korvane\n")) return false;
  for (const char* script : kScripts) {
    // scriptHome ends with "/", so appending the name gives the destination file path.
    fs::copy_file(scriptsFolder + "/" + script, scriptHome() + script, error);
    if (error) {
      std::fprintf(stderr, "cannot copy %s: %s\n", script, error.message().c_str());
      return false;
    }
  }
  return true;
}

std::vector<std::string> BenchInstallation::environment(int port) const {
  // environmentWith puts these in place of any inherited variables of the same names.
  return environmentWith({"CP_PORT=" + std::to_string(port), "TOLVAR_HOME=" + root_ + "/tolvar",
                          "KV_REGISTRY_DIR=" + root_ + "/registry", "KV_BENCH_CACHE_HOME=" + cacheHome(),
                          "KV_TRACE=error", "KV_TRACE_FILE=" + tracePath()});
}
