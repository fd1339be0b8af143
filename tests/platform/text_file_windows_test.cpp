// SPDX-License-Identifier: Apache-2.0
// What may stand at a cache file's name on Windows: folders, devices,
// pipes, symbolic links (reparse points); the new file's access list.
#include "platform/text_file.h"

#include <gtest/gtest.h>
#include <windows.h>
#include <aclapi.h>

#include <string>

#include "support/open_cache_folder.h"
#include "support/temp_folder.h"
#include "support/wine.h"

using namespace cpci;

namespace {

platform::FileResult openIn(const TempFolder& dir, const std::string& name) {
  OpenCacheFolder open(dir.path());
  platform::TextFileReader reader;
  return reader.open(open.folder, name.c_str());
}

// Makes a symbolic link at `link` to `target`; false when this system made
// none (Wine's CreateSymbolicLinkW reports success and creates nothing, and
// Windows needs a privilege or developer mode for it).
bool makeSymbolicLink(const std::string& link, const std::string& target) {
  wchar_t wideLink[MAX_PATH], wideTarget[MAX_PATH];
  if (MultiByteToWideChar(CP_UTF8, 0, link.c_str(), -1, wideLink, MAX_PATH) == 0 ||
      MultiByteToWideChar(CP_UTF8, 0, target.c_str(), -1, wideTarget, MAX_PATH) == 0) {
    return false;
  }
  CreateSymbolicLinkW(wideLink, wideTarget, SYMBOLIC_LINK_FLAG_ALLOW_UNPRIVILEGED_CREATE);
  return (GetFileAttributesA(link.c_str()) & FILE_ATTRIBUTE_REPARSE_POINT) != 0 &&
         GetFileAttributesA(link.c_str()) != INVALID_FILE_ATTRIBUTES;
}

constexpr const char* kNoLinks =
    "this system makes no symbolic links: under Wine CreateSymbolicLinkW creates nothing, and Linux links are "
    "invisible to Windows programs; rerun on Windows with developer mode on";

// A pipe cannot stand at a name in a folder on disk; the device name NUL
// names the device in every folder.
TEST(TextFileWindowsTest, OnlyARegularFileOpens) {
  TempFolder dir;
  dir.write("file", "a;b\n");
  CreateDirectoryA(dir.file("folder").c_str(), nullptr);
  struct Case {
    std::string name;
    platform::FileOutcome outcome;
    const char* description;
  } cases[] = {
      {"file", platform::FileOutcome::kDone, ""},
      {"nothing", platform::FileOutcome::kMissing, ""},
      {"no folder\\nothing", platform::FileOutcome::kMissing, ""},
      {"file\\nothing", platform::FileOutcome::kMissing, ""},
      {"folder", platform::FileOutcome::kNotRegularFile, "a folder"},
      {"NUL", platform::FileOutcome::kNotRegularFile, "a character device"},
  };
  for (const Case& c : cases) {
    platform::FileResult opened = openIn(dir, c.name);
    EXPECT_EQ(opened.outcome, c.outcome) << c.name;
    EXPECT_STREQ(opened.description, c.description) << c.name;
  }
}

TEST(TextFileWindowsTest, ALinkIsNeverFollowed) {
  TempFolder dir;
  dir.write("target", "kept");
  if (!makeSymbolicLink(dir.file("link"), dir.file("target"))) GTEST_SKIP() << kNoLinks;
  platform::FileResult opened = openIn(dir, "link");
  EXPECT_EQ(opened.outcome, platform::FileOutcome::kNotRegularFile);
  EXPECT_STREQ(opened.description, "a symbolic link or reparse point");
  OpenCacheFolder open(dir.path());
  EXPECT_EQ(platform::writeNewTextFile(open.folder, "link", "x").outcome, platform::FileOutcome::kFailed);
  EXPECT_EQ(platform::removeFile(open.folder, "link").outcome, platform::FileOutcome::kDone);
  EXPECT_EQ(dir.read("target"), "kept");
}

TEST(TextFileWindowsTest, ExistsRemovesAndNeverRemovesAFolder) {
  TempFolder dir;
  OpenCacheFolder open(dir.path());
  EXPECT_FALSE(platform::fileExists(open.folder, "f"));
  dir.write("f", "x");
  EXPECT_TRUE(platform::fileExists(open.folder, "f"));
  EXPECT_EQ(platform::removeFile(open.folder, "f").outcome, platform::FileOutcome::kDone);
  EXPECT_FALSE(platform::fileExists(open.folder, "f"));
  EXPECT_EQ(platform::removeFile(open.folder, "f").outcome, platform::FileOutcome::kMissing);

  ASSERT_TRUE(CreateDirectoryA(dir.file("folder").c_str(), nullptr));
  EXPECT_TRUE(platform::fileExists(open.folder, "folder"));
  platform::FileResult removal = platform::removeFile(open.folder, "folder");
  EXPECT_EQ(removal.outcome, platform::FileOutcome::kFailed);
  EXPECT_STRNE(removal.description, "");
  EXPECT_TRUE(platform::fileExists(open.folder, "folder"));
}

// A script may leave its cache file read-only: the name goes all the same.
// A second name of the file (a hard link) keeps it read-only and whole.
// (DeleteFile refuses a folder as it refuses a read-only file: that a folder
// is still never removed is ExistsRemovesAndNeverRemovesAFolder.)
TEST(TextFileWindowsTest, AReadOnlyFileIsRemovedAndItsOtherNamesKeepTheAttribute) {
  TempFolder dir;
  auto readOnly = [&](const std::string& name) {
    DWORD attributes = GetFileAttributesA(dir.file(name).c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_READONLY) != 0;
  };
  dir.write("alone", "a;b\n");
  dir.write("shared", "kept");
  ASSERT_TRUE(CreateHardLinkA(dir.file("other name").c_str(), dir.file("shared").c_str(), nullptr));
  for (const char* name : {"alone", "shared"}) {
    ASSERT_TRUE(SetFileAttributesA(dir.file(name).c_str(), FILE_ATTRIBUTE_READONLY)) << name;
  }
  ASSERT_TRUE(readOnly("other name"));

  EXPECT_EQ(platform::removeFile(dir.file("alone").c_str()).outcome, platform::FileOutcome::kDone);
  EXPECT_FALSE(dir.exists("alone"));
  EXPECT_EQ(platform::removeFile(dir.file("shared").c_str()).outcome, platform::FileOutcome::kDone);
  EXPECT_FALSE(dir.exists("shared"));
  EXPECT_EQ(dir.read("other name"), "kept");
  EXPECT_TRUE(readOnly("other name"));
  SetFileAttributesA(dir.file("other name").c_str(), FILE_ATTRIBUTE_NORMAL);
}

// A new file is created new, holds exactly the text (no line ends added),
// and its access list, taken from no folder, grants its owner, the system
// and the administrators alone.
TEST(TextFileWindowsTest, ANewFileIsNewAndItsOwnersAlone) {
  TempFolder dir;
  OpenCacheFolder open(dir.path());
  dir.write("old", "old");
  EXPECT_EQ(platform::writeNewTextFile(open.folder, "old", "x").outcome, platform::FileOutcome::kFailed);
  EXPECT_EQ(dir.read("old"), "old");

  std::string path = dir.file("input");
  ASSERT_EQ(platform::writeNewTextFile(open.folder, "input", "line\nnext").outcome, platform::FileOutcome::kDone);
  EXPECT_EQ(dir.read("input"), "line\nnext");
  if (runningUnderWine()) {
    GTEST_SKIP() << "Wine keeps no access list given at a file's creation: it shows one made from the Unix mode";
  }
  PACL access = nullptr;
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  ASSERT_EQ(GetNamedSecurityInfoA(path.c_str(), SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr, nullptr, &access,
                                  nullptr, &descriptor),
            static_cast<DWORD>(ERROR_SUCCESS));
  SECURITY_DESCRIPTOR_CONTROL control = 0;
  DWORD revision = 0;
  GetSecurityDescriptorControl(descriptor, &control, &revision);
  EXPECT_NE(control & SE_DACL_PROTECTED, 0);
  ASSERT_NE(access, nullptr);
  EXPECT_EQ(access->AceCount, 3);
  for (DWORD i = 0; i < access->AceCount; ++i) {
    ACCESS_ALLOWED_ACE* ace = nullptr;
    ASSERT_TRUE(GetAce(access, i, reinterpret_cast<void**>(&ace)));
    PSID sid = &ace->SidStart;
    EXPECT_TRUE(IsWellKnownSid(sid, WinCreatorOwnerRightsSid) || IsWellKnownSid(sid, WinLocalSystemSid) ||
                IsWellKnownSid(sid, WinBuiltinAdministratorsSid));
  }
  LocalFree(descriptor);
}

}  // namespace
