// SPDX-License-Identifier: Apache-2.0
// Script runs on Windows: which file a script name finds, what its arguments
// look like when they arrive (programs and batch files), which arguments a
// batch file is refused, its status, the time limit through the job object,
// and the handles it inherits. Programs are copies of script_probe.exe.
#include "platform/script_runner.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "support/temp_folder.h"
#include "support/test_environment.h"
#include "support/wine.h"

using namespace cpci;

namespace {

// Runs `path` with `args` and the time limit.
platform::ScriptOutcome run(const std::string& path, const std::vector<std::string>& args = {},
                            int timeoutSeconds = 0) {
  std::vector<const char*> argv{path.c_str()};
  for (const std::string& a : args) argv.push_back(a.c_str());
  argv.push_back(nullptr);
  platform::Deadline deadline = timeoutSeconds > 0 ? platform::Deadline::after(timeoutSeconds * 1000) : platform::Deadline();
  return platform::runScript(path.c_str(), argv.data(), deadline);
}

// The arguments that the probe wrote, "<length>:<bytes>\n" each.
std::vector<std::string> probedArguments(const std::string& written) {
  std::vector<std::string> arguments;
  size_t at = 0;
  while (at < written.size()) {
    size_t colon = written.find(':', at);
    if (colon == std::string::npos) break;
    size_t length = std::stoul(written.substr(at, colon - at));
    arguments.push_back(written.substr(colon + 1, length));
    at = colon + 1 + length + 1;
  }
  return arguments;
}

class ScriptRunnerWindowsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(folder.path().empty());
    setEnvironment("KV_PROBE_OUT", folder.file("out"));
  }
  void TearDown() override {
    for (const char* name :
         {"KV_PROBE_OUT", "KV_PROBE_CHILD", "KV_PROBE_SLEEP", "KV_PROBE_EXIT", "KV_PROBE_HANDLE", "KV_PROBE_RUN"}) {
      unsetEnvironment(name);
    }
  }

  // Copies the probe to `relative` in the folder.
  void placeProbe(const std::string& relative) {
    std::filesystem::path target = std::filesystem::u8path(folder.file(relative));
    std::filesystem::create_directories(target.parent_path());
    std::filesystem::copy_file(SCRIPT_PROBE_PATH, target, std::filesystem::copy_options::overwrite_existing);
  }
  // A batch file that writes each of its first four arguments, as cmd
  // hands them to it (%1: quoted as they were given), on a line of `out`
  // beside it, and exits with `exitCode`.
  void placeBatch(const std::string& relative, int exitCode = 0) {
    folder.write(relative, "@echo off\r\n"
                           ">>\"%~dp0out\" echo %1\r\n"
                           ">>\"%~dp0out\" echo %2\r\n"
                           ">>\"%~dp0out\" echo %3\r\n"
                           ">>\"%~dp0out\" echo %4\r\n"
                           "exit /b " + std::to_string(exitCode) + "\r\n");
  }
  std::string out() { return folder.read("out"); }

  TempFolder folder;
};

TEST_F(ScriptRunnerWindowsTest, ScriptIsFoundByExtensionInItsOwnFolderOnly) {
  std::string script = folder.file("s");
  placeProbe("s.com");
  placeProbe("s.exe");
  folder.write("s.bat", "@echo off\r\n>>\"%~dp0out\" echo bat\r\n");
  folder.write("s.cmd", "@echo off\r\n>>\"%~dp0out\" echo cmd\r\n");
  struct Step {
    const char* found;
    std::string written;
  } steps[] = {{"s.com", "", },
               {"s.exe", ""},
               {"s.bat", "bat\r\n"},
               {"s.cmd", "cmd\r\n"}};
  for (const Step& step : steps) {
    std::filesystem::remove(folder.file("out"));
    EXPECT_EQ(run(script).status, 0) << step.found;
    std::string written = out();
    if (step.written.empty()) {
      EXPECT_EQ(probedArguments(written), std::vector<std::string>{folder.file(step.found)});
    } else {
      EXPECT_EQ(written, step.written);
    }
    std::filesystem::remove(folder.file(step.found));
  }

  // Neither a file without extension, nor a folder of a script's name, nor
  // a program of that name elsewhere on PATH or in the working folder.
  std::filesystem::remove(folder.file("out"));
  folder.write("s", "@echo off\r\n");
  std::filesystem::create_directory(folder.file("s.exe"));
  placeProbe("elsewhere/s.exe");
  std::string path = std::getenv("PATH");
  setEnvironment("PATH", folder.file("elsewhere") + ";" + path);
  std::filesystem::path previous = std::filesystem::current_path();
  std::filesystem::current_path(folder.file("elsewhere"));
  EXPECT_EQ(run(script).status, 127);
  std::filesystem::current_path(previous);
  setEnvironment("PATH", path);
  EXPECT_FALSE(folder.exists("out"));
}

// Programs planted in the folder that the collector was started in, under
// the names of system programs: copies of the probe, which would record
// their call, and batch files, which would leave a file `planted`.
class PlantedProgramsTest : public ScriptRunnerWindowsTest {
 protected:
  void SetUp() override {
    ScriptRunnerWindowsTest::SetUp();
    for (const char* name : {"reg", "findstr"}) {
      placeProbe(std::string("work/") + name + ".exe");
      folder.write(std::string("work/") + name + ".bat", "@echo off\r\n>>\"" + folder.file("planted") + "\" echo %0\r\n");
    }
    previous_ = std::filesystem::current_path();
    std::filesystem::current_path(std::filesystem::u8path(folder.file("work")));
  }
  void TearDown() override {
    std::filesystem::current_path(previous_);
    ScriptRunnerWindowsTest::TearDown();
  }

 private:
  std::filesystem::path previous_;
};

// A program that a script starts by its name alone is not looked for in the
// working folder: the probe starts "reg", and only the system's may run.
TEST_F(PlantedProgramsTest, AProgramThatAScriptNamesIsNotTakenFromTheWorkingFolder) {
  placeProbe("s/p.exe");
  setEnvironment("KV_PROBE_RUN", "reg query HKLM\\SOFTWARE\\kv-no-such-key");
  EXPECT_EQ(run(folder.file("s/p")).status, 0);
  EXPECT_EQ(probedArguments(out()), std::vector<std::string>{folder.file("s/p.exe")});
  EXPECT_FALSE(folder.exists("planted"));
}

// Nor does cmd.exe take a command of a batch file from there.
TEST_F(PlantedProgramsTest, ACommandOfABatchFileIsNotTakenFromTheWorkingFolder) {
  if (runningUnderWine()) {
    GTEST_SKIP() << "Wine's cmd.exe looks in the working folder first whatever NoDefaultCurrentDirectoryInExePath "
                    "says; rerun on Windows";
  }
  folder.write("s/b.bat", "@echo off\r\n"
                          "findstr /? >nul 2>&1\r\n"
                          "reg query HKLM\\SOFTWARE\\kv-no-such-key >nul 2>&1\r\n"
                          "exit /b 3\r\n");
  EXPECT_EQ(run(folder.file("s/b")).status, 3);
  EXPECT_FALSE(folder.exists("planted"));
  EXPECT_FALSE(folder.exists("out"));
}

TEST_F(ScriptRunnerWindowsTest, ProgramArgumentsArriveUnchanged) {
  placeProbe("s p&c\\get_epoch.exe");
  std::vector<std::string> args = {
      "plain", "", " ", "a b", "\t", "tab\there", "line\nfeed", "\"", "\"\"", "a\"b", "\\", "\\\\", "a\\", "a\\\\",
      "a\\\"b", "\\\"", "&", "|", "^", "%", "%PATH%", "!", "!PATH!", "<>", "(x)", ";,=", "$(x) `y` 'z'", "\xc3\xa9t\xc3\xa9 \xd0\xb4"};
  std::string script = folder.file("s p&c\\get_epoch");
  platform::ScriptOutcome outcome = run(script, args);
  EXPECT_EQ(outcome.status, 0);
  std::vector<std::string> expected{script + ".exe"};
  expected.insert(expected.end(), args.begin(), args.end());
  EXPECT_EQ(probedArguments(out()), expected);
}

// The batch argument rule, as tested: each argument is handed to cmd.exe in
// double quotes; a batch file's %1 is the argument in those quotes (%~1
// without them). What cmd would read even inside quotes is refused.
TEST_F(ScriptRunnerWindowsTest, BatchArgumentTable) {
  struct Case {
    std::string argument;
    char refused;  // 0: arrives unchanged
  } cases[] = {
      {"plain", 0}, {"", 0},     {"a b", 0},  {"  ", 0},   {"\t", 0},   {"&", 0},     {"a&b", 0},
      {"|", 0},     {"<", 0},    {">", 0},    {"^", 0},    {"a^b", 0},  {"(", 0},     {")", 0},
      {";", 0},     {",", 0},    {"=", 0},    {"!", 0},    {"!PATH!", 0}, {"\\", 0},  {"a\\", 0},
      {"*?", 0},    {"'`$", 0},
      {"%", '%'},   {"%PATH%", '%'}, {"a\"b", '"'}, {"\"", '"'}, {"a\rb", '\r'}, {"a\nb", '\n'}};
  placeBatch("s p&c\\list_one_pkt.bat", 7);
  std::string script = folder.file("s p&c\\list_one_pkt");
  for (const Case& c : cases) {
    std::filesystem::remove(folder.file("s p&c\\out"));
    // The argument under test goes second, between two plain ones.
    platform::ScriptOutcome outcome = run(script, {"id", c.argument, "last"});
    if (c.refused != 0) {
      EXPECT_EQ(outcome.refusedCharacter, c.refused) << c.argument;
      EXPECT_EQ(outcome.refusedArgument, 2) << c.argument;
      EXPECT_EQ(outcome.status, 127) << c.argument;
      EXPECT_FALSE(folder.exists("s p&c\\out")) << c.argument;
    } else {
      EXPECT_EQ(outcome.refusedCharacter, 0) << c.argument;
      EXPECT_EQ(outcome.status, 7) << c.argument;
      // %4 is empty: echo then reports its own state, which is not checked.
      std::string written = folder.read("s p&c\\out");
      std::string expected = "\"id\"\r\n\"" + c.argument + "\"\r\n\"last\"\r\n";
      EXPECT_EQ(written.substr(0, expected.size()), expected) << c.argument;
    }
  }
}

// Characters beyond ASCII in the script's folder and in its arguments: the
// batch file hands its quoted arguments on to a program, which records them
// as the C runtime gives them (in UTF-8, the programs' code page).
TEST_F(ScriptRunnerWindowsTest, CharactersBeyondAsciiReachBatchFilesAndPrograms) {
  const std::string beyondAscii = "\xc3\xa9t\xc3\xa9 \xd0\xb4\xd0\xbe\xd0\xbc \xe6\x97\xa5\xe6\x9c\xac";
  const std::string home = "K\xc3\xb6rvane \xd0\xb4\xd0\xbe\xd0\xbc\\";
  setEnvironment("KV_PROBE_OUT", folder.file(home + "out"));
  placeProbe(home + "p.exe");
  folder.write(home + "b.bat", "@echo off\r\n\"%~dp0p.exe\" %1 %2\r\n");
  EXPECT_EQ(run(folder.file(home + "b"), {beyondAscii, "plain"}).status, 0);
  EXPECT_EQ(probedArguments(folder.read(home + "out")),
            (std::vector<std::string>{folder.file(home + "p.exe"), beyondAscii, "plain"}));
}

TEST_F(ScriptRunnerWindowsTest, BatchFileInAFolderThatCmdWouldReadIsRefused) {
  placeBatch("100%\\s.bat");
  platform::ScriptOutcome outcome = run(folder.file("100%\\s"), {"id"});
  EXPECT_EQ(outcome.refusedCharacter, '%');
  EXPECT_EQ(outcome.refusedArgument, 0);
  EXPECT_FALSE(folder.exists("100%\\out"));
  // A program there runs: no command interpreter reads its path.
  placeProbe("100%\\p.exe");
  EXPECT_EQ(run(folder.file("100%\\p"), {"%x%"}).status, 0);
}

TEST_F(ScriptRunnerWindowsTest, StatusIsTheExitCode) {
  placeProbe("p.exe");
  for (int code : {0, 1, 3, 255, 256}) {
    setEnvironment("KV_PROBE_EXIT", std::to_string(code));
    EXPECT_EQ(run(folder.file("p")).status, code);
  }
  placeBatch("b.cmd", 4);
  EXPECT_EQ(run(folder.file("b")).status, 4);
  EXPECT_EQ(run(folder.file("missing")).status, 127);
}

// The limit ends the script and what it started: a program that started a
// child, and a batch file (cmd.exe) waiting for a program.
TEST_F(ScriptRunnerWindowsTest, TimeLimitEndsEveryProcessTheScriptStarted) {
  unsetEnvironment("KV_PROBE_OUT");
  placeProbe("p.exe");
  folder.write("b.bat", "@echo off\r\n\"%~dp0p.exe\"\r\n");
  for (const char* script : {"p", "b"}) {
    std::filesystem::remove(folder.file("child"));
    setEnvironment("KV_PROBE_CHILD", folder.file("child"));
    setEnvironment("KV_PROBE_SLEEP", "60");
    // Three seconds: time for cmd.exe and its child to start under a
    // loaded Wine before the limit ends them.
    auto start = std::chrono::steady_clock::now();
    platform::ScriptOutcome outcome = run(folder.file(script), {}, 3);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(15)) << script;
    EXPECT_TRUE(outcome.timedOut) << script;
    EXPECT_EQ(outcome.status, 143) << script;

    DWORD child = std::stoul("0" + folder.read("child"));
    ASSERT_NE(child, 0u) << script;
    HANDLE process = OpenProcess(SYNCHRONIZE, FALSE, child);
    bool ended = process == nullptr || WaitForSingleObject(process, 5000) == WAIT_OBJECT_0;
    if (process != nullptr) CloseHandle(process);
    EXPECT_TRUE(ended) << script;
  }
}

TEST_F(ScriptRunnerWindowsTest, ScriptWithinTheLimitIsNotDisturbed) {
  placeProbe("p.exe");
  setEnvironment("KV_PROBE_EXIT", "3");
  platform::ScriptOutcome outcome = run(folder.file("p"), {}, 5);
  EXPECT_EQ(outcome.status, 3);
  EXPECT_FALSE(outcome.timedOut);
}

// A file that is found but is no program (a text named .exe) does not
// start: status 127, with the system's words for why.
TEST_F(ScriptRunnerWindowsTest, AFileThatIsNoProgramGives127AndTheReason) {
  folder.write("p.exe", "plain text\r\n");
  platform::ScriptOutcome outcome = run(folder.file("p"));
  EXPECT_EQ(outcome.status, 127);
  EXPECT_NE(outcome.startFailure[0], '\0');
  EXPECT_FALSE(outcome.timedOut);
}

// A run whose deadline has passed before the script would start (the time
// went on waiting for something else) starts nothing.
TEST_F(ScriptRunnerWindowsTest, APassedDeadlineStartsNothing) {
  placeProbe("p.exe");
  std::string script = folder.file("p");
  const char* argv[] = {script.c_str(), nullptr};
  platform::ScriptOutcome outcome = platform::runScript(script.c_str(), argv, platform::Deadline::after(0));
  EXPECT_TRUE(outcome.timedOut);
  EXPECT_FALSE(folder.exists("out"));
  EXPECT_EQ(run(script).status, 0);
  EXPECT_TRUE(folder.exists("out"));
}

// Even a handle that this process made inheritable does not reach a script:
// a script inherits the standard streams and nothing else.
TEST_F(ScriptRunnerWindowsTest, ScriptInheritsNoHandleButTheStandardStreams) {
  SECURITY_ATTRIBUTES inheritable{sizeof inheritable, nullptr, TRUE};
  std::string held = folder.file("held");
  HANDLE file = CreateFileA(held.c_str(), GENERIC_WRITE, FILE_SHARE_READ, &inheritable, CREATE_ALWAYS,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(file, INVALID_HANDLE_VALUE);
  setEnvironment("KV_PROBE_HANDLE", std::to_string(reinterpret_cast<intptr_t>(file)));
  placeProbe("p.exe");
  EXPECT_EQ(run(folder.file("p")).status, 0);
  CloseHandle(file);
  std::string written = out();
  EXPECT_EQ(written.substr(written.rfind('\n', written.size() - 2) + 1), "none\n");
}

}  // namespace
