// SPDX-License-Identifier: Apache-2.0
// kv_client --check on Windows, where an access list decides who may
// change a script or a folder and where paths end at 259 characters (the
// collector and cmd.exe are not long-path aware): a script, the script
// folder or the cache folder that other accounts may write to or delete is
// a warning; a script or cache file whose path is too long is reported with
// what a run answers, and a run answers just that.
#include <gtest/gtest.h>
#include <windows.h>
#include <aclapi.h>
#include <sddl.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "collector_session.h"
#include "support/standin.h"

namespace {

class SetupCheckWindowsTest : public CollectorTest {
 protected:
  // Runs kv_client --check in the collector's environment; its output.
  std::string check(int* exitCode) {
    std::string output;
    *exitCode = runCapturingOutput({KV_CLIENT_PATH, "--check"}, environmentOf(environment), 30000, &output);
    return output;
  }
  // The line of `output` that starts with `start`; "" when none does.
  static std::string line(const std::string& output, const std::string& start) {
    std::istringstream lines(output);
    for (std::string text; std::getline(lines, text);) {
      if (!text.empty() && text.back() == '\r') text.pop_back();
      if (text.rfind(start, 0) == 0) return text;
    }
    return "";
  }
  // How many lines of `output` start with `start`.
  static int countLines(const std::string& output, const std::string& start) {
    std::istringstream lines(output);
    int found = 0;
    for (std::string text; std::getline(lines, text);) found += text.rfind(start, 0) == 0 ? 1 : 0;
    return found;
  }
  // A path of `length` characters in the installation, in its folder `name`.
  std::string pathOfLength(const std::string& name, size_t length) const {
    std::string start = install.folder.file(name) + "\\";
    return start + std::string(length - start.size(), 'x');
  }
};

// Everyone may write to and delete `path`, a file or a folder; nothing of
// it passes on to what a folder holds. Under Wine, which keeps an access
// list as a Unix mode, that is mode 0777.
bool letEveryoneChange(const std::string& path) {
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  if (!ConvertStringSecurityDescriptorToSecurityDescriptorA("D:P(A;;FA;;;SY)(A;;FA;;;BA)(A;;0x1301bf;;;WD)",
                                                            SDDL_REVISION_1, &descriptor, nullptr)) {
    return false;
  }
  BOOL present = FALSE, defaulted = FALSE;
  PACL access = nullptr;
  bool set = GetSecurityDescriptorDacl(descriptor, &present, &access, &defaulted) &&
             SetNamedSecurityInfoA(const_cast<char*>(path.c_str()), SE_FILE_OBJECT,
                                   DACL_SECURITY_INFORMATION | PROTECTED_DACL_SECURITY_INFORMATION, nullptr, nullptr,
                                   access, nullptr) == ERROR_SUCCESS;
  LocalFree(descriptor);
  return set;
}

// Whoever may write to the script folder or a script could put a program
// of their own in a script's place; the collector would run it.
TEST_F(SetupCheckWindowsTest, AScriptOrScriptFolderThatEveryoneMayChangeIsAWarning) {
  for (const char* name : {"get_one_epoch", "get_epoch", "list_one_pkt"}) install.program(name);
  int exitCode = -1;
  std::string output = check(&exitCode);
  ASSERT_EQ(exitCode, 0) << output;
  ASSERT_EQ(line(output, "WARN"), "") << output;

  std::string folder = install.tolvarHome + "\\pelmar6\\";
  std::string script = install.scriptPath("get_epoch") + ".exe";
  ASSERT_TRUE(letEveryoneChange(folder));
  ASSERT_TRUE(letEveryoneChange(script));
  output = check(&exitCode);
  EXPECT_EQ(exitCode, 0) << output;
  const std::string because =
      ": its access list lets Everyone write to it or delete it, so another user could put a program of their own "
      "in a script's place. To fix: ";
  EXPECT_EQ(line(output, "WARN  who may change the script folder: ")
                .rfind("WARN  who may change the script folder: " + folder + because, 0),
            0u)
      << output;
  EXPECT_EQ(line(output, "WARN  who may change script get_epoch: ")
                .rfind("WARN  who may change script get_epoch: " + script + because, 0),
            0u)
      << output;
  EXPECT_NE(line(output, "ok    who may change script get_one_epoch: "), "") << output;
  EXPECT_NE(line(output, "Every group could be served (2 warnings)."), "") << output;
}

// A registry value that is not there gets cmd's reg line with a
// placeholder for the Korvane home: run as printed, cmd refuses it (the
// placeholder reads as redirections) and stores nothing; with the
// placeholder replaced, it stores the value and the check passes.
TEST_F(SetupCheckWindowsTest, TheRegistryValuesFixIsRefusedAsPrintedAndMendsOnceFilledIn) {
  for (const char* name : {"get_one_epoch", "get_epoch", "list_one_pkt", "end_collector"}) install.program(name);
  install.removeProductHomeKey();
  int exitCode = -1;
  std::string output = check(&exitCode);
  EXPECT_EQ(exitCode, 1) << output;
  std::string found = line(output, "FAIL  registry value: ");
  const std::string fix = "reg add \"HKLM\\SOFTWARE\\BELTROX\\KORVANE\\2.0\" /v ProductHome /t REG_SZ /d <Korvane home> /f";
  ASSERT_NE(found.find("To fix: " + fix + ". "), std::string::npos) << output;
  // Each through cmd, as a batch file holds it.
  auto runInCmd = [this](const std::string& name, const std::string& command) {
    std::string batch = install.folder.write(name, "@" + command + "\r\n");
    std::string ignored;
    return runCapturingOutput({"cmd.exe", "/c", batch}, environmentOf(environment), 30000, &ignored);
  };
  runInCmd("as_printed.bat", fix);
  output = check(&exitCode);
  EXPECT_EQ(exitCode, 1) << output;
  EXPECT_NE(line(output, "FAIL  registry value: "), "") << output;
  std::string filled = fix;
  filled.replace(filled.find("<Korvane home>"), 14, "\"" + install.korvaneHome + "\"");
  EXPECT_EQ(runInCmd("filled_in.bat", filled), 0) << filled;
  output = check(&exitCode);
  EXPECT_EQ(exitCode, 0) << output;
  EXPECT_NE(line(output, "ok    registry value: "), "") << output;
}

// A script whose path is longer than 259 characters is never found: the
// check says its group is answered 5, and so does a run. In a script folder
// of 245 characters get_epoch.exe (13) fits, get_one_epoch.exe (17) does not.
TEST_F(SetupCheckWindowsTest, AScriptPathLongerThanWindowsAllowsIsAFailureAsInARun) {
  std::string tolvarHome = pathOfLength("agent", 245 - std::string("\\pelmar6\\").size());
  environment["TOLVAR_HOME"] = tolvarHome;
  install.content("rows", "a;b\n");
  for (const char* name : {"get_one_epoch", "get_epoch", "list_one_pkt", "end_collector"}) {
    placeStandIn(install.folder, tolvarHome.substr(install.folder.path().size() + 1) + "\\pelmar6\\" + name,
                 "copy " + install.folder.file("content/rows") + " " + install.cacheHome + "epoch{1}.log");
  }
  int exitCode = -1;
  std::string output = check(&exitCode);
  EXPECT_EQ(exitCode, 1) << output;
  // Not found, the file is named without its extension.
  std::string script = tolvarHome + "\\pelmar6\\get_one_epoch";
  EXPECT_EQ(line(output, "FAIL  script get_one_epoch: "),
            "FAIL  script get_one_epoch: " + script +
                " has a path, with its extension, of 262 characters, more than the 259 that this collector and "
                "cmd.exe can use (neither is long-path aware). To fix: install the agent under a shorter folder. "
                "Data requests for Epoch would be answered 5.")
      << output;
  EXPECT_NE(line(output, "ok    script get_epoch: "), "") << output;
  EXPECT_NE(line(output, "group Epoch: data requests would be answered 5"), "") << output;
  EXPECT_NE(line(output, "group Epoch_All: could be served"), "") << output;

  ASSERT_NO_FATAL_FAILURE(startServing());
  startRequest("Epoch", {{"FAMUUID", kFamUuid}});
  EXPECT_EQ(request(dataRequest("1", "Epoch")), errorResponse("1", "Epoch", 5));
  std::vector<std::string> values(12, "");
  values.front() = "a";
  values.back() = "b";
  EXPECT_EQ(request(dataRequest("2", "Epoch_All")), dataResponse("2", "Epoch_All", row(values)));
  EXPECT_EQ(shutDown(), 0);
}

// A cache file's path holds the request id: the check tells how long an id
// may be for the path to stay within 259 characters, and a run answers a
// longer one with the group's code, as the check says. Where no id fits,
// every data request gets its group's code. The cache folder's own item
// stays out of it: a folder that leaves no room for the check's trial file
// within 259 characters is tried all the same (a short id's cache file may
// still fit), and one whose own path is too long is not looked at.
TEST_F(SetupCheckWindowsTest, CacheFilePathsLongerThanWindowsAllowsAreReportedAsARunAnswersThem) {
  install.content("rows", "a;b\n");
  install.program("get_one_epoch");
  install.program("list_one_pkt");
  struct Case {
    size_t cacheFolderLength;
    const char* cacheFolderLine;  // the start of the cache folder's line
    const char* finding;          // the start of the cache files' line
    const char* length;           // in that line, after the cache folder
    std::string fitting;          // an id that fits, "" when none does
    std::string tooLong;
  } cases[] = {
      // "epochdp" and ".log" leave 259 - 225 - 11 = 23 characters for an id;
      // get_epoch's "epoch" leaves 25 (Wine takes paths one character
      // longer than Windows: the ids that are too long are so for both).
      {225, "ok    cache folder: ", "WARN  cache files: in ",
       "a request id of more than 23 characters gives a cache file a path longer than the 259 characters",
       std::string(25, 'i'), std::string(27, 'i')},
      {240, "ok    cache folder: ", "WARN  cache files: in ",
       "a request id of more than 8 characters gives a cache file a path longer than the 259 characters",
       std::string(10, 'i'), std::string(12, 'i')},
      {252, "ok    cache folder: ", "FAIL  cache files: in ",
       "every cache file would have a path longer than the 259 characters", "", "1"},
      {262, "--    cache folder: not looked at: ", "FAIL  cache files: in ",
       "every cache file would have a path longer than the 259 characters", "", "1"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.cacheFolderLength);
    const std::string cacheFolder = "\\var\\cache\\global_monitor\\";
    std::string korvaneHome = pathOfLength("long", c.cacheFolderLength - cacheFolder.size());
    std::string cacheHome = korvaneHome + cacheFolder;
    std::error_code error;
    std::filesystem::create_directories(std::filesystem::u8path(cacheHome), error);
    ASSERT_FALSE(error) << error.message();
    install.setProductHome(korvaneHome);
    install.program("get_epoch", "copy {content}rows " + cacheHome + "epoch{1}.log");

    int exitCode = -1;
    std::string output = check(&exitCode);
    EXPECT_EQ(line(output, c.cacheFolderLine).rfind(c.cacheFolderLine + cacheHome + " ", 0), 0u) << output;
    std::string finding = line(output, c.finding);
    EXPECT_EQ(finding.rfind(c.finding + cacheHome + " " + c.length, 0), 0u) << output;
    EXPECT_EQ(exitCode, c.fitting.empty() ? 1 : 0) << output;
    EXPECT_EQ(countLines(output, "FAIL"), c.fitting.empty() ? 1 : 0) << output;
    EXPECT_NE(line(output, c.fitting.empty() ? "group Epoch_All: data requests would be answered 2"
                                             : "group Epoch_All: could be served"),
              "")
        << output;

    ASSERT_NO_FATAL_FAILURE(startServing());
    std::vector<std::string> values(12, "");
    values.front() = "a";
    values.back() = "b";
    if (!c.fitting.empty()) {
      EXPECT_EQ(request(dataRequest(c.fitting, "Epoch_All")), dataResponse(c.fitting, "Epoch_All", row(values)));
    }
    EXPECT_EQ(request(dataRequest(c.tooLong, "Epoch_All")), errorResponse(c.tooLong, "Epoch_All", 2));
    EXPECT_EQ(shutDown(), 0);
    // Moved to a short path first: a path beyond the limit cannot be removed.
    std::filesystem::rename(std::filesystem::u8path(korvaneHome), std::filesystem::u8path(install.folder.file("short")));
    std::filesystem::remove_all(std::filesystem::u8path(install.folder.file("short")));
    std::filesystem::remove_all(std::filesystem::u8path(install.folder.file("long")));
  }
}

// The Unix path of `path` under Wine; "" where there is none (on Windows).
std::string unixPathOf(const std::string& path) {
  using UnixFileName = char*(CDECL*)(const wchar_t*);
  auto unixFileName = reinterpret_cast<UnixFileName>(
      reinterpret_cast<void*>(GetProcAddress(GetModuleHandleA("kernel32.dll"), "wine_get_unix_file_name")));
  if (unixFileName == nullptr) return "";
  char* name = unixFileName(std::filesystem::u8path(path).wstring().c_str());
  if (name == nullptr) return "";
  std::string unixPath = name;
  HeapFree(GetProcessHeap(), 0, name);
  return unixPath;
}

// Whether a new file can be made in `folder` (which ends with a separator)
// now. The file is made new: one that an earlier look made but could not
// remove (the folder became immutable in between) is written to even in an
// immutable folder, so it goes first where it can.
bool canMakeFileIn(const std::string& folder) {
  std::string probe = folder + "probe.tmp";
  DeleteFileA(probe.c_str());
  HANDLE file = CreateFileA(probe.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  CloseHandle(file);
  DeleteFileA(probe.c_str());
  return true;
}

// Sets or clears the immutable attribute of `folder` with chattr, a program
// of the Linux side that Wine starts as it is. Wine runs the tests as root,
// whom no mode or access list stops; the attribute stops every user. Wine
// gives no handle or exit code of a Linux program: what tells is whether a
// file can be made in the folder afterwards. False where that cannot be
// done.
bool setImmutable(const std::string& folder, bool on) {
  std::string unixPath = unixPathOf(folder);
  if (unixPath.empty()) return false;
  std::string command = std::string("chattr ") + (on ? "+i" : "-i") + " \"" + unixPath + "\"";
  STARTUPINFOA startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION process{};
  if (!CreateProcessA("Z:\\usr\\bin\\chattr", &command[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup,
                      &process)) {
    return false;
  }
  CloseHandle(process.hThread);
  CloseHandle(process.hProcess);
  for (int look = 0; look < 200; ++look) {
    if (canMakeFileIn(folder) != on) return true;
    Sleep(50);
  }
  return false;
}

// What the check predicts and what a run answers for each group, where the
// cache folder is not what a run can use: each group's answer is that of
// the first refusal a run meets. Windows takes a file in the cache folder's
// place, or on the way to it, for a folder that is not there: no stale name
// needs clearing, and what fails is every file to be made in it (5, 5 and
// 4). A folder too long for the check's trial file within 259 characters is
// tried all the same, since a short id's cache file still fits in it: one
// this user cannot write is answered as any such folder.
struct WindowsFinding {
  const char* name;
  // Changes the installation with its cache folder at `cacheHome`; false
  // (with `why`) where that cannot be done here.
  std::function<bool(Installation&, const std::string& cacheHome, std::string* why)> change;
  std::function<void(const std::string& cacheHome)> restore;  // may be null
  size_t cacheFolderLength;  // 0: the installation's own
  const char* answers[3];    // Epoch, Epoch_All, Packet_References: "served" or the code
};

void PrintTo(const WindowsFinding& c, std::ostream* out) { *out << c.name; }

class WindowsFindingTest : public SetupCheckWindowsTest, public ::testing::WithParamInterface<WindowsFinding> {
 protected:
  // Each group's answer as the check's closing lines predict it.
  static std::vector<std::string> predicted(const std::string& output) {
    std::vector<std::string> answers;
    for (const char* group : {"Epoch", "Epoch_All", "Packet_References"}) {
      std::string closing = line(output, std::string("group ") + group + ": ");
      size_t at = closing.find("would be answered ");
      answers.push_back(at == std::string::npos ? closing.substr(closing.find(": ") + 2)
                                                : closing.substr(at + 18, 1));
      if (answers.back() == "could be served") answers.back() = "served";
    }
    return answers;
  }
  // Each group's answer from a collector that serves one request of it.
  std::vector<std::string> served() {
    std::vector<std::string> answers;
    startServing();
    startRequest("Epoch", {{"FAMUUID", kFamUuid}});
    int id = 0;
    for (const char* group : {"Epoch", "Epoch_All", "Packet_References"}) {
      std::string response = request(dataRequest("r" + std::to_string(++id), group));
      size_t at = response.find("<error rc=\"");
      answers.push_back(at == std::string::npos ? "served" : response.substr(at + 11, 1));
    }
    EXPECT_EQ(shutDown(), 0);
    return answers;
  }
};

TEST_P(WindowsFindingTest, ThePredictionOfEachGroupIsWhatARunAnswers) {
  const WindowsFinding& c = GetParam();
  std::string cacheHome = install.cacheHome;
  if (c.cacheFolderLength != 0) {
    const std::string below = "\\var\\cache\\global_monitor\\";
    std::string korvaneHome = pathOfLength("long", c.cacheFolderLength - below.size());
    cacheHome = korvaneHome + below;
    std::error_code error;
    std::filesystem::create_directories(std::filesystem::u8path(cacheHome), error);
    ASSERT_FALSE(error) << error.message();
    install.setProductHome(korvaneHome);
  }
  install.content("rows", "a;b\n");
  // Scripts that stop where they cannot write their cache file, as the
  // example scripts do.
  const struct {
    const char* name;
    const char* prefix;  // of its cache file
  } scripts[] = {{"get_one_epoch", "epochdp"}, {"get_epoch", "epoch"}, {"list_one_pkt", "pktref"}};
  for (const auto& script : scripts) {
    install.program(script.name, "copy {content}rows " + cacheHome + script.prefix + "{1}.log\nexit-if-failed 5");
  }
  // Restored however the test ends, also where the change was not
  // complete, so that the installation can be removed.
  std::unique_ptr<const std::string, std::function<void(const std::string*)>> restore(
      &cacheHome, [&c](const std::string* folder) {
        if (c.restore) c.restore(*folder);
      });
  std::string why;
  if (!c.change(install, cacheHome, &why)) GTEST_SKIP() << why;
  int exitCode = -1;
  std::string output = check(&exitCode);
  std::vector<std::string> answers(std::begin(c.answers), std::end(c.answers));
  EXPECT_EQ(predicted(output), answers) << output;
  ASSERT_NO_FATAL_FAILURE(EXPECT_EQ(served(), answers));
}

// Something else than a folder at `path`: a file.
void putFile(const std::string& path) {
  std::error_code error;
  std::filesystem::remove_all(std::filesystem::u8path(path), error);
  std::ofstream(std::filesystem::u8path(path)) << "";
}

const WindowsFinding kWindowsFindings[] = {
    {"nothing wrong", [](Installation&, const std::string&, std::string*) { return true; }, nullptr, 0,
     {"served", "served", "served"}},
    {"a file in the cache folder's place",
     [](Installation&, const std::string& cacheHome, std::string*) {
       putFile(cacheHome.substr(0, cacheHome.size() - 1));
       return true;
     },
     nullptr, 0, {"5", "5", "4"}},
    {"a file on the way to the cache folder",
     [](Installation& install, const std::string&, std::string*) {
       putFile(install.korvaneHome + "\\var");
       return true;
     },
     nullptr, 0, {"5", "5", "4"}},
    {"a folder too long for the trial file", [](Installation&, const std::string&, std::string*) { return true; },
     nullptr, 240, {"served", "served", "served"}},
    {"a folder too long for the trial file that this user cannot write",
     [](Installation&, const std::string& cacheHome, std::string* why) {
       if (setImmutable(cacheHome, true)) return true;
       *why = "only under Wine can this test keep a user from writing a folder (chattr +i on the Linux side)";
       return false;
     },
     [](const std::string& cacheHome) { setImmutable(cacheHome, false); }, 240, {"5", "5", "4"}},
};

INSTANTIATE_TEST_SUITE_P(Findings, WindowsFindingTest, ::testing::ValuesIn(kWindowsFindings));

}  // namespace
