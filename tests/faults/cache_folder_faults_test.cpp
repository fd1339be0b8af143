// SPDX-License-Identifier: Apache-2.0
// kv_client when the cache folder fails it: missing, a file in its place, or
// immutable (the tests run as root, whom a read-only mode does not stop), and
// a cache file that cannot be deleted. Packet_References cannot write its
// input file (result 4, its script never runs); Epoch's script cannot leave
// its cache file (result 1), or, with a file in the folder's place, no cache
// file can be there (result 3, the script never runs); an undeletable cache
// file is reported and the answer stands. A folder replaced between two
// requests is the one the next request uses.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <ostream>
#include <string>

#include "e2e/collector_session.h"
#include "fault_support.h"

namespace {

struct FolderFault {
  const char* name;
  // Breaks the folder; false when this machine cannot (the test is skipped).
  bool (*apply)(const std::string& folder);
  int epochCode;
  bool epochScriptRuns;
  // The reason given after "Could not write cache"; null when the record of
  // the stale file's removal gave it.
  const char* writeReason;
};

// Names the case in test listings.
void PrintTo(const FolderFault& c, std::ostream* out) { *out << c.name; }

class CacheFolderFaultTest : public CollectorTest, public ::testing::WithParamInterface<FolderFault> {
 protected:
  void TearDown() override { setImmutable(folder(), false); }
  std::string folder() const { return install.cacheHome.substr(0, install.cacheHome.size() - 1); }
};

TEST_P(CacheFolderFaultTest, AnswersWithTheGroupsCode) {
  if (!GetParam().apply(folder())) GTEST_SKIP() << "cannot make " << folder() << " immutable here";
  // The script writes its cache file and ends with status 0 all the same.
  install.program("get_one_epoch", "write {cache}epochdp{1}.log a;b\nexit 0");
  install.program("list_one_pkt");
  ASSERT_NO_FATAL_FAILURE(startServing());
  startRequest("Packet_References", {{"CONCAT", "pkt"}});
  EXPECT_EQ(request(dataRequest("p1", "Packet_References")), errorResponse("p1", "Packet_References", 4));
  startRequest("Epoch", {{"FAMUUID", kFamUuid}});
  EXPECT_EQ(request(dataRequest("e1", "Epoch")), errorResponse("e1", "Epoch", GetParam().epochCode));
  EXPECT_EQ(shutDown(), 0);
  EXPECT_EQ(install.calls("list_one_pkt"), "");
  EXPECT_EQ(install.calls("get_one_epoch"), GetParam().epochScriptRuns ? "e1|" + kFamUuid + "|unknown|\n" : "");
  EXPECT_TRUE(install.traced("Could not write cache " + install.cacheHome + "pktrefp1.log"));
  if (GetParam().writeReason != nullptr) {
    EXPECT_TRUE(install.traced("Cache " + install.cacheHome + "pktrefp1.log not written: " + GetParam().writeReason))
        << install.trace();
  }
  if (!GetParam().epochScriptRuns) {
    EXPECT_TRUE(install.traced("Could not remove stale cache " + install.cacheHome + "epochdpe1.log: Not a directory"));
  }
}

INSTANTIATE_TEST_SUITE_P(
    Faults, CacheFolderFaultTest,
    ::testing::Values(FolderFault{"Missing", [](const std::string& folder) { return std::filesystem::remove(folder); },
                                  // Windows' words vary (Wine's are its own).
                                  1, true, kOnWindows ? nullptr : "No such file or directory"},
                      FolderFault{"AFileInItsPlace",
                                  [](const std::string& folder) {
                                    std::filesystem::remove(folder);
                                    std::ofstream(folder) << "not a folder";
                                    return std::filesystem::is_regular_file(folder);
                                  },
                                  // Windows finds no file below a file, as
                                  // below a missing folder.
                                  kOnWindows ? 1 : 3, kOnWindows, nullptr},
                      FolderFault{"Immutable", [](const std::string& folder) { return setImmutable(folder, true); }, 1,
                                  true, "Operation not permitted"}),
    [](const ::testing::TestParamInfo<FolderFault>& info) { return std::string(info.param.name); });

// The collector may hold the cache folder open between requests; a folder
// that an administrator puts in the old one's place between two requests
// is the one the next request uses, as its script does.
TEST_F(CollectorTest, ACacheFolderReplacedBetweenRequestsIsTheOneUsed) {
  install.program("get_epoch", "write {cache}epoch{1}.log a;b");
  ASSERT_NO_FATAL_FAILURE(startServing());
  std::string served = dataResponse("r1", "Epoch_All", row({"a", "", "", "", "", "", "", "", "", "", "", "b"}));
  EXPECT_EQ(request(dataRequest("r1", "Epoch_All")), served);
  std::string folder = install.cacheHome.substr(0, install.cacheHome.size() - 1);
  std::filesystem::rename(folder, install.folder.file("replaced"));
  std::filesystem::create_directory(folder);
  EXPECT_EQ(request(dataRequest("r2", "Epoch_All")),
            dataResponse("r2", "Epoch_All", row({"a", "", "", "", "", "", "", "", "", "", "", "b"})));
  EXPECT_EQ(shutDown(), 0);
  EXPECT_TRUE(install.cacheFiles().empty());
}

class UndeletableCacheFileTest : public CollectorTest {
 protected:
  void TearDown() override { setImmutable(cacheFile, false); }
  std::string cacheFile = install.cacheHome + "epochu1.log";
};

// The script makes its cache file immutable once written: the collector reads
// it, cannot delete it, reports that and answers with the rows.
TEST_F(UndeletableCacheFileTest, IsReportedAndTheRowsAreAnswered) {
  install.folder.write("probe", "");
  bool immutable = setImmutable(install.folder.file("probe"), true);
  setImmutable(install.folder.file("probe"), false);
  if (!immutable) GTEST_SKIP() << "chattr +i does not work here";
  install.script("get_epoch", "echo 'a;b' > '" + cacheFile + "'\nchattr +i '" + cacheFile + "'");
  ASSERT_NO_FATAL_FAILURE(startServing());
  std::vector<std::string> values(12, "");
  values.front() = "a";
  values.back() = "b";
  EXPECT_EQ(request(dataRequest("u1", "Epoch_All")), dataResponse("u1", "Epoch_All", row(values)));
  EXPECT_EQ(shutDown(), 0);
  EXPECT_TRUE(install.traced("Could not remove cache " + cacheFile));
  EXPECT_TRUE(install.traced("Cache " + cacheFile + " not removed: Operation not permitted"));
  EXPECT_TRUE(std::filesystem::exists(cacheFile));
}

}  // namespace
