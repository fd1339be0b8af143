// SPDX-License-Identifier: Apache-2.0
// What may stand at a cache file's name on POSIX: links, FIFOs, devices,
// sockets; the new file's mode; a write that fails part way.
#include "platform/text_file.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "support/open_cache_folder.h"
#include "support/temp_folder.h"

using namespace cpci;

namespace {

// What an open finds at a cache file's name. Only a regular file opens; a
// link is never followed, a FIFO never waited on, a device never read.
struct NameCase {
  const char* name;
  const char* relative;  // the name opened, in the test's folder
  // Puts the case at `path`; false when this machine cannot.
  bool (*make)(const TempFolder& dir, const std::string& path);
  platform::FileOutcome outcome;
  const char* description;
};

bool makeSocket(const std::string& path) {
  int fd = socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::snprintf(address.sun_path, sizeof address.sun_path, "%s", path.c_str());
  bool bound = fd >= 0 && bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
  if (fd >= 0) close(fd);
  return bound;
}

const NameCase kNameCases[] = {
    {"regular file", "f", [](const TempFolder& dir, const std::string&) { dir.write("f", "a;b\n"); return true; },
     platform::FileOutcome::kDone, ""},
    {"nothing", "f", [](const TempFolder&, const std::string&) { return true; }, platform::FileOutcome::kMissing, ""},
    {"folder", "f", [](const TempFolder&, const std::string& path) { return mkdir(path.c_str(), 0700) == 0; },
     platform::FileOutcome::kNotRegularFile, "a folder"},
    {"FIFO", "f", [](const TempFolder&, const std::string& path) { return mkfifo(path.c_str(), 0600) == 0; },
     platform::FileOutcome::kNotRegularFile, "a FIFO"},
    {"link to a regular file", "f",
     [](const TempFolder& dir, const std::string& path) {
       dir.write("target", "a;b\n");
       return symlink(dir.file("target").c_str(), path.c_str()) == 0;
     },
     platform::FileOutcome::kNotRegularFile, "a symbolic link"},
    {"link to /dev/zero", "f",
     [](const TempFolder&, const std::string& path) { return symlink("/dev/zero", path.c_str()) == 0; },
     platform::FileOutcome::kNotRegularFile, "a symbolic link"},
    {"dangling link", "f",
     [](const TempFolder&, const std::string& path) { return symlink("nowhere", path.c_str()) == 0; },
     platform::FileOutcome::kNotRegularFile, "a symbolic link"},
    {"character device", "f",
     [](const TempFolder&, const std::string& path) { return mknod(path.c_str(), S_IFCHR | 0600, makedev(1, 3)) == 0; },
     platform::FileOutcome::kNotRegularFile, "a character device"},
    // A block device that no driver serves: its open fails, and the name
    // still tells what it is.
    {"block device", "f",
     [](const TempFolder&, const std::string& path) { return mknod(path.c_str(), S_IFBLK | 0600, makedev(0, 0)) == 0; },
     platform::FileOutcome::kNotRegularFile, "a block device"},
    {"socket", "f", [](const TempFolder&, const std::string& path) { return makeSocket(path); },
     platform::FileOutcome::kNotRegularFile, "a socket"},
    // A path through a regular file: a failure of its own, with the system's text.
    {"path through a file", "file/f",
     [](const TempFolder& dir, const std::string&) { dir.write("file", ""); return true; },
     platform::FileOutcome::kFailed, "Not a directory"},
};

TEST(TextFileTest, OnlyARegularFileOpens) {
  for (const NameCase& c : kNameCases) {
    TempFolder dir;
    std::string path = dir.file(c.relative);
    if (!c.make(dir, path)) {
      std::printf("cannot make a %s here; case left out\n", c.name);
      continue;
    }
    OpenCacheFolder open(dir.path());
    platform::TextFileReader reader;
    platform::FileResult opened = reader.open(open.folder, c.relative);
    EXPECT_EQ(opened.outcome, c.outcome) << c.name;
    EXPECT_STREQ(opened.description, c.description) << c.name;
    char block[64];
    EXPECT_EQ(reader.read(block, sizeof block) > 0, c.outcome == platform::FileOutcome::kDone) << c.name;
  }
}

TEST(TextFileTest, ExistsForAnythingAtTheNameAndOpensNothing) {
  TempFolder dir;
  OpenCacheFolder open(dir.path());
  EXPECT_FALSE(platform::fileExists(open.folder, "f"));
  ASSERT_EQ(mkfifo(dir.file("f").c_str(), 0600), 0);
  EXPECT_TRUE(platform::fileExists(open.folder, "f"));  // a FIFO: returns without a writer
  ASSERT_EQ(symlink("nowhere", dir.file("link").c_str()), 0);
  EXPECT_TRUE(platform::fileExists(open.folder, "link"));
}

// A removal takes the name away, a link itself and never what it points
// to, and never a folder.
TEST(TextFileTest, RemovesANameButNeverAFolder) {
  TempFolder dir;
  OpenCacheFolder open(dir.path());
  dir.write("target", "kept");
  ASSERT_EQ(symlink(dir.file("target").c_str(), dir.file("link").c_str()), 0);
  EXPECT_EQ(platform::removeFile(open.folder, "link").outcome, platform::FileOutcome::kDone);
  EXPECT_FALSE(platform::fileExists(open.folder, "link"));
  EXPECT_EQ(dir.read("target"), "kept");

  EXPECT_EQ(platform::removeFile(open.folder, "target").outcome, platform::FileOutcome::kDone);
  EXPECT_FALSE(platform::fileExists(open.folder, "target"));
  EXPECT_EQ(platform::removeFile(open.folder, "target").outcome, platform::FileOutcome::kMissing);

  ASSERT_EQ(mkdir(dir.file("folder").c_str(), 0700), 0);
  platform::FileResult removal = platform::removeFile(open.folder, "folder");
  EXPECT_EQ(removal.outcome, platform::FileOutcome::kFailed);
  EXPECT_STREQ(removal.description, std::strerror(EISDIR));
  EXPECT_TRUE(platform::fileExists(open.folder, "folder"));
}

mode_t modeOf(const std::string& path) {
  struct stat status;
  return stat(path.c_str(), &status) == 0 ? status.st_mode & 07777 : 0;
}

TEST(TextFileTest, ANewFileHoldsTheTextAndIsTheOwnersAloneWhateverTheUmask) {
  for (mode_t mask : {0000, 0022, 0277}) {
    TempFolder dir;
    OpenCacheFolder open(dir.path());
    std::string path = dir.file("input");
    mode_t saved = umask(mask);
    platform::FileResult written = platform::writeNewTextFile(open.folder, "input", "new text");
    umask(saved);
    ASSERT_EQ(written.outcome, platform::FileOutcome::kDone) << mask;
    EXPECT_EQ(dir.read("input"), "new text");
    EXPECT_EQ(modeOf(path), 0600u) << mask;
  }
}

// Nothing is written through a name that exists: not a file, not a link, not
// a dangling link (whose target would be created).
TEST(TextFileTest, ANewFileIsNeverWrittenThroughAnExistingName) {
  TempFolder dir;
  dir.write("target", "kept");
  dir.write("file", "old");
  ASSERT_EQ(symlink(dir.file("target").c_str(), dir.file("link").c_str()), 0);
  ASSERT_EQ(symlink(dir.file("created").c_str(), dir.file("dangling").c_str()), 0);
  OpenCacheFolder open(dir.path());
  for (const char* name : {"file", "link", "dangling"}) {
    platform::FileResult written = platform::writeNewTextFile(open.folder, name, "x");
    EXPECT_EQ(written.outcome, platform::FileOutcome::kFailed) << name;
    EXPECT_STREQ(written.description, std::strerror(EEXIST)) << name;
  }
  EXPECT_EQ(dir.read("file"), "old");
  EXPECT_EQ(dir.read("target"), "kept");
  EXPECT_FALSE(dir.exists("created"));
}

// A file size limit makes the write fail part way (SIGXFSZ ignored, the
// write returns EFBIG).
TEST(TextFileTest, AFailedWriteIsReported) {
  TempFolder dir;
  OpenCacheFolder open(dir.path());
  struct rlimit saved;
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
  struct rlimit limit = saved;
  limit.rlim_cur = 4;
  void (*savedHandler)(int) = signal(SIGXFSZ, SIG_IGN);
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limit), 0);
  platform::FileResult written = platform::writeNewTextFile(open.folder, "input", "longer than four bytes");
  setrlimit(RLIMIT_FSIZE, &saved);
  signal(SIGXFSZ, savedHandler);
  EXPECT_EQ(written.outcome, platform::FileOutcome::kFailed);
  EXPECT_STREQ(written.description, std::strerror(EFBIG));
}

}  // namespace
