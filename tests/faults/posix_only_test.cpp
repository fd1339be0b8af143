// The fault tests that hold only on POSIX, built in their place on Windows
// so that a run there shows each of them skipped, with its reason.
#include <gtest/gtest.h>

namespace {

TEST(PosixOnlyFaults, CacheFileFaults) {
  GTEST_SKIP() << "cache_file_faults_test: symbolic and hard links, FIFOs, devices, file modes and other users "
                  "are POSIX's (Wine cannot make links); the Windows file protections are tested in "
                  "text_file_windows_test";
}

TEST(PosixOnlyFaults, OutputFaults) {
  GTEST_SKIP() << "output_faults_test: a pipe without a reader and SIGPIPE are POSIX's";
}

TEST(PosixOnlyFaults, ScriptOutcomeFaults) {
  GTEST_SKIP() << "script_outcome_faults_test: SIGTERM traps, pidfds, SIGCHLD and inherited signal masks are POSIX's";
}

TEST(PosixOnlyFaults, Soak) {
  GTEST_SKIP() << "soak_test: it reads the collector's descriptors, children and memory from /proc";
}

}  // namespace
