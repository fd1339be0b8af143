// A throwaway installation for one benchmark run, under a fresh folder in
// /tmp: the agent's home (TOLVAR_HOME) whose pelmar6/ holds the stand-in
// scripts, a file registry whose ProductHome names a Korvane home, and that
// home's cache folder. The folder is removed with the object.
#ifndef KV_BENCH_BENCH_INSTALLATION_H
#define KV_BENCH_BENCH_INSTALLATION_H

#include <string>
#include <vector>

class BenchInstallation {
 public:
  BenchInstallation() = default;
  ~BenchInstallation();
  BenchInstallation(const BenchInstallation&) = delete;
  BenchInstallation& operator=(const BenchInstallation&) = delete;

  // Lays the installation out, with copies of the stand-in scripts found in
  // `scriptsFolder`; false (and a message on standard error) on failure.
  bool create(const std::string& scriptsFolder);

  const std::string& root() const { return root_; }
  // The collector's script folder and cache folder, each with its final "/".
  std::string scriptHome() const { return root_ + "/tolvar/pelmar6/"; }
  std::string cacheHome() const { return root_ + "/korvane/var/cache/global_monitor/"; }
  std::string tracePath() const { return root_ + "/trace.log"; }

  // The environment of a collector (or floor) run against the agent on
  // `port`: CP_PORT, TOLVAR_HOME, KV_REGISTRY_DIR, KV_BENCH_CACHE_HOME for
  // the stand-in scripts, the default trace flags and the trace file.
  std::vector<std::string> environment(int port) const;

 private:
  std::string root_;
};

#endif  // KV_BENCH_BENCH_INSTALLATION_H
