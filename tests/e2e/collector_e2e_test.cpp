// SPDX-License-Identifier: Apache-2.0
// kv_client end to end: the real executable against a test agent on
// loopback, in a temporary installation. The scripts are the stand-in
// program, so that every test runs on every system, but for the few that
// need what only POSIX has (a shell script ended by a signal).
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "collector_session.h"
#include "platform/trace_format.h"

namespace {

using Items = std::vector<std::pair<std::string, std::string>>;

std::vector<std::string> empties(int count) { return std::vector<std::string>(count, ""); }

// --- Epoch -----------------------------------------------------------------

TEST_F(CollectorTest, EpochRowsComeFromEachRequestsOwnCacheFile) {
  install.content("7", "a;b;abcdefghijklmnop;d;e;f;g;h;i\r\n\nx;y\n");
  install.content("8", "only;row\n");
  install.program("get_one_epoch", "copy {content}{1} {cache}epochdp{1}.log");
  ASSERT_NO_FATAL_FAILURE(startServing());
  startRequest("Epoch", {{"FAMUUID", kFamUuid}, {"REPUUID", "rep-1"}});

  EXPECT_EQ(request(dataRequest("7", "Epoch")),
            dataResponse("7", "Epoch",
                         row({"a", "b", "abcdefghijkl", "d", "e", "f", "g", "h", "i"}) +
                             row({"x", "", "", "", "", "", "", "", "y"})));
  EXPECT_EQ(request(dataRequest("8", "Epoch")),
            dataResponse("8", "Epoch", row({"only", "", "", "", "", "", "", "", "row"})));
  EXPECT_EQ(install.calls("get_one_epoch"), "7|" + kFamUuid + "|rep-1|\n8|" + kFamUuid + "|rep-1|\n");
  EXPECT_TRUE(install.cacheFiles().empty());
  EXPECT_EQ(shutDown(), 0);
  std::string script = install.scriptPath("get_one_epoch");
  EXPECT_TRUE(install.traced("Received datum name=FAMUUID with value=" + kFamUuid));
  EXPECT_TRUE(install.traced("Executing command " + script + " 7 " + kFamUuid + " rep-1"));
  EXPECT_TRUE(install.traced("\nCommand returned with status 0"));
  EXPECT_TRUE(install.traced("Parsing cache " + install.cacheHome + "epochdp7.log", "kv_client::setValsFromCache"));
}

// The command, the script's path and its arguments joined by blanks, must
// fit in 1023 characters: an id one character longer than fits is answered
// 5 and starts nothing; one that just fits runs the script. A TOLVAR_HOME of
// some 800 characters (through a link) makes the command the first to
// outgrow its room while the cache file's name is still a name.
TEST_F(CollectorTest, ACommandLongerThan1023CharactersIsAnswered5) {
  if (kOnWindows) GTEST_SKIP() << "paths this long are beyond what Windows opens without long paths";
  install.program("get_one_epoch", "exit 0");
  std::string deep = install.folder.path();
  for (char letter : {'a', 'b', 'c', 'd'}) deep += "/" + std::string(200, letter);
  std::filesystem::create_directories(deep);
  std::filesystem::create_directory_symlink(install.folder.file("tolvar"), deep + "/t");
  environment["TOLVAR_HOME"] = deep + "/t";
  ASSERT_NO_FATAL_FAILURE(startServing());
  std::string famUuid(50, 'f');
  std::string repUuid(50, 'r');
  startRequest("Epoch", {{"FAMUUID", famUuid}, {"REPUUID", repUuid}});
  std::string script = deep + "/t/pelmar6/get_one_epoch";
  size_t fitting = 1023 - (script.size() + 3 + famUuid.size() + repUuid.size());
  std::string fits(fitting, 'i');
  std::string tooLong(fitting + 1, 'i');
  ASSERT_LE(std::string("epochdp.log").size() + tooLong.size(), 255u);
  EXPECT_EQ(request(dataRequest(tooLong, "Epoch")), errorResponse(tooLong, "Epoch", 5));
  EXPECT_EQ(request(dataRequest(fits, "Epoch")), errorResponse(fits, "Epoch", 1));
  EXPECT_EQ(install.calls("get_one_epoch"), fits + "|" + famUuid + "|" + repUuid + "|\n");
  EXPECT_EQ(shutDown(), 0);
  EXPECT_TRUE(install.traced("Executing command " + script + " " + fits + " " + famUuid + " " + repUuid));
}

// A batch file gets each argument in double quotes, inside which cmd.exe
// reads none of its characters; what it would read even there ('"', '%', a
// line end) is refused: the request is answered 6, the batch file does not
// run, and the record names the script and the character.
TEST_F(CollectorTest, ABatchFileIsGivenItsArgumentsOrRefusedWhatCmdWouldRead) {
  if (!kOnWindows) GTEST_SKIP() << "batch files are Windows'";
  install.folder.write("tolvar/pelmar6/get_one_epoch.bat",
                       "@echo off\r\n"
                       ">>\"" + install.folder.file("calls/get_one_epoch") + "\" echo %*\r\n"
                       ">\"" + install.cacheHome + "epochdp%~1.log\" echo row;%~1\r\n");
  ASSERT_NO_FATAL_FAILURE(startServing());
  startRequest("Epoch", {{"FAMUUID", kFamUuid}, {"REPUUID", "a&b|c<d>e^f (g) !h!"}});
  EXPECT_EQ(request(dataRequest("b1", "Epoch")), dataResponse("b1", "Epoch", row({"row", "", "", "", "", "", "", "", "b1"})));
  startRequest("Epoch", {{"FAMUUID", kFamUuid}, {"REPUUID", "50%"}});
  EXPECT_EQ(request(dataRequest("b2", "Epoch")), errorResponse("b2", "Epoch", 6));
  EXPECT_EQ(shutDown(), 0);
  EXPECT_EQ(install.calls("get_one_epoch"), "\"b1\" \"" + kFamUuid + "\" \"a&b|c<d>e^f (g) !h!\"\r\n");
  EXPECT_TRUE(install.traced("Script " + install.scriptPath("get_one_epoch") +
                             " not run: argument 3 holds a percent sign (%), which a batch file cannot be given"));
  EXPECT_TRUE(install.cacheFiles().empty());
}

TEST_F(CollectorTest, EpochChecksItsInputBeforeTheScriptRuns) {
  install.program("get_one_epoch");  // leaves no cache file
  ASSERT_NO_FATAL_FAILURE(startServing());
  // Before any start request FAMUUID is "0": invalid.
  EXPECT_EQ(request(dataRequest("1", "Epoch")), errorResponse("1", "Epoch", 6));
  startRequest("Epoch", {{"FAMUUID", kFamUuid.substr(0, 31)}});
  EXPECT_EQ(request(dataRequest("2", "Epoch")), errorResponse("2", "Epoch", 6));
  startRequest("Epoch", {{"famuuid", kFamUuid}});
  EXPECT_EQ(request(dataRequest("3", "Epoch")), errorResponse("3", "Epoch", 6));
  // The later of two FAMUUID items counts.
  startRequest("Epoch", {{"FAMUUID", "short"}, {"FAMUUID", kFamUuid}});
  EXPECT_EQ(request(dataRequest("a/b", "Epoch")), errorResponse("a/b", "Epoch", 6));
  EXPECT_EQ(request(dataRequest("a\\b", "Epoch")), errorResponse("a\\b", "Epoch", 6));
  // Valid input, REPUUID defaults to "unknown"; the script leaves no cache.
  EXPECT_EQ(request(dataRequest("4", "Epoch")), errorResponse("4", "Epoch", 1));
  // A start request for another group resets FAMUUID.
  startRequest("Packet_References", {{"CONCAT", "c"}});
  EXPECT_EQ(request(dataRequest("5", "Epoch")), errorResponse("5", "Epoch", 6));

  EXPECT_EQ(install.calls("get_one_epoch"), "4|" + kFamUuid + "|unknown|\n");
  EXPECT_EQ(shutDown(), 0);
  EXPECT_EQ(install.tracedCount("Received NO data for Epoch!"), 1);  // the lower-case name only
  EXPECT_TRUE(install.traced("Invalid input data received"));
  EXPECT_TRUE(install.traced("Cache " + install.cacheHome + "epochdp4.log not found", "kv_client::setValsFromCache"));
}

TEST_F(CollectorTest, EpochScriptFailureAndUnreadableCache) {
  // Status 1 for id 1 (its cache file is deleted unread); for id 2 the
  // "cache file" is a folder, which is not read, and not deleted either.
  install.program("get_one_epoch", "on 1: write {cache}epochdp{1}.log a;b\n"
                                   "on 1: exit 1\n"
                                   "mkdir {cache}epochdp{1}.log");
  ASSERT_NO_FATAL_FAILURE(startServing());
  startRequest("Epoch", {{"FAMUUID", kFamUuid}});
  EXPECT_EQ(request(dataRequest("1", "Epoch")), errorResponse("1", "Epoch", 5));
  EXPECT_EQ(request(dataRequest("2", "Epoch")), errorResponse("2", "Epoch", 3));
  EXPECT_EQ(install.cacheFiles(), std::vector<std::string>{"epochdp2.log"});
  EXPECT_EQ(shutDown(), 0);
  EXPECT_TRUE(install.traced("\nCommand returned with status 1"));
  EXPECT_TRUE(install.traced("Cache " + install.cacheHome + "epochdp2.log is a folder, not a regular file",
                             "kv_client::setValsFromCache"));
  EXPECT_TRUE(install.traced("Could not remove cache " + install.cacheHome + "epochdp2.log"));
  EXPECT_FALSE(install.traced("Parsing cache " + install.cacheHome + "epochdp1.log", "kv_client::setValsFromCache"));
}

// --- Epoch_All -------------------------------------------------------------

TEST_F(CollectorTest, EpochAllRowsFromTheCacheFile) {
  install.content("rows", "1;2;3;4;5;6;7;8;9;10;11;xyz\nu;v\n");
  install.program("get_epoch", "copy {content}rows {cache}epoch{1}.log");
  ASSERT_NO_FATAL_FAILURE(startServing());
  EXPECT_EQ(request(dataRequest("e1", "Epoch_All")),
            dataResponse("e1", "Epoch_All",
                         row({"1", "2", "3", "4", "5", "6", "7", "8", "9", "10", "11", "x"}) +
                             row({"u", "", "", "", "", "", "", "", "", "", "", "v"})));
  EXPECT_EQ(install.calls("get_epoch"), "e1|\n");
  EXPECT_TRUE(install.cacheFiles().empty());
  EXPECT_EQ(shutDown(), 0);
}

TEST_F(CollectorTest, EpochAllStatusOneGivesTheFixedRow) {
  install.program("get_epoch", "write {cache}epoch{1}.log a;b\nexit 1");
  ASSERT_NO_FATAL_FAILURE(startServing());
  std::vector<std::string> fixed = empties(11);
  fixed.push_back("2");
  EXPECT_EQ(request(dataRequest("e1", "Epoch_All")), dataResponse("e1", "Epoch_All", row(fixed)));
  EXPECT_TRUE(install.cacheFiles().empty());
  EXPECT_EQ(shutDown(), 0);
  EXPECT_FALSE(install.traced("Parsing cache " + install.cacheHome + "epoche1.log", "kv_client::setValsFromCache"));
}

TEST_F(CollectorTest, EpochAllResultCodes) {
  // id 1 leaves no cache, id 2 exits 2, id 3 leaves a folder in its cache
  // file's place, which is neither read nor deleted.
  install.program("get_epoch", "on 2: exit 2\non 3: mkdir {cache}epoch{1}.log\nexit 0");
  ASSERT_NO_FATAL_FAILURE(startServing());
  EXPECT_EQ(request(dataRequest("1", "Epoch_All")), errorResponse("1", "Epoch_All", 1));
  EXPECT_EQ(request(dataRequest("2", "Epoch_All")), errorResponse("2", "Epoch_All", 5));
  EXPECT_EQ(request(dataRequest("3", "Epoch_All")), errorResponse("3", "Epoch_All", 2));
  EXPECT_EQ(request(dataRequest("a\\b", "Epoch_All")), errorResponse("a\\b", "Epoch_All", 6));
  // A cache file name beyond 1023 characters cannot be formed.
  std::string long_id(1000, 'i');
  EXPECT_EQ(request(dataRequest(long_id, "Epoch_All")), errorResponse(long_id, "Epoch_All", 5));
  EXPECT_EQ(install.calls("get_epoch"), "1|\n2|\n3|\n");
  EXPECT_EQ(install.cacheFiles(), std::vector<std::string>{"epoch3.log"});
  EXPECT_EQ(shutDown(), 0);
  EXPECT_TRUE(install.traced("Cache " + install.cacheHome + "epoch1.log not found", "kv_client::setValsFromCache"));
}

// A request id names the cache file. On Windows an id that no file name may
// hold is invalid input, like one with a separator: answered 6 before any
// file is touched, so that "a:b" never writes the stream b.log of the file
// epocha, nor a wildcard or a control character reaches the system. POSIX
// names files with all of these: there the script runs as for any id.
TEST_F(CollectorTest, AnIdThatNamesNoFileOnWindowsIsInvalidInputThere) {
  install.folder.write("korvane/var/cache/global_monitor/epocha", "kept");
  install.folder.write("korvane/var/cache/global_monitor/pktrefa", "kept");
  install.program("get_epoch");  // leaves no cache file
  install.program("list_one_pkt");  // leaves the input file as it is
  ASSERT_NO_FATAL_FAILURE(startServing());
  struct Case {
    std::string wire;  // the id in the request, escaped for XML
    std::string id;    // the id itself
  } cases[] = {{"a:b", "a:b"},     {"a*b", "a*b"},           {"a?b", "a?b"},           {"a|b", "a|b"},
               {"a&lt;b", "a<b"}, {"a&gt;b", "a>b"},        {"a&quot;b", "a\"b"},    {"a&#9;b", "a\tb"},
               {"a&#1;b", "a\x01" "b"}, {"a&#31;b", "a\x1f" "b"}, {"a&#127;b", "a\x7f" "b"}};
  std::string calls;
  for (const Case& c : cases) {
    // The response escapes only what XML must: the control characters go back as they came.
    std::string answered = c.wire.find("&#") == std::string::npos ? c.wire : c.id;
    EXPECT_EQ(request(dataRequest(c.wire, "Epoch_All")), errorResponse(answered, "Epoch_All", kOnWindows ? 6 : 1))
        << c.wire;
    calls += c.id + "|\n";
  }
  startRequest("Packet_References", {{"CONCAT", "input"}});
  EXPECT_EQ(request(dataRequest("a:b", "Packet_References")),
            kOnWindows ? errorResponse("a:b", "Packet_References", 6) : dataResponse("a:b", "Packet_References", ""));
  EXPECT_EQ(shutDown(), 0);
  EXPECT_EQ(install.calls("get_epoch"), kOnWindows ? "" : calls);
  EXPECT_EQ(install.calls("list_one_pkt"), kOnWindows ? "" : "a:b|\n");
  std::vector<std::string> left = install.cacheFiles();
  std::sort(left.begin(), left.end());
  EXPECT_EQ(left, (std::vector<std::string>{"epocha", "pktrefa"}));
  EXPECT_EQ(install.folder.read("korvane/var/cache/global_monitor/epocha"), "kept");
  EXPECT_EQ(install.folder.read("korvane/var/cache/global_monitor/pktrefa"), "kept");
}

TEST_F(CollectorTest, ACacheFileThatCannotBeDeletedIsReportedAndTheAnswerStands) {
  // A folder with something in it cannot be removed as a file.
  install.program("get_epoch", "mkdir {cache}epoch{1}.log/inside\nexit 1");
  ASSERT_NO_FATAL_FAILURE(startServing());
  std::vector<std::string> fixed = empties(11);
  fixed.push_back("2");
  EXPECT_EQ(request(dataRequest("e1", "Epoch_All")), dataResponse("e1", "Epoch_All", row(fixed)));
  EXPECT_EQ(shutDown(), 0);
  EXPECT_TRUE(install.traced("Could not remove cache " + install.cacheHome + "epoche1.log"));
}

TEST_F(CollectorTest, HundredThousandRowsGoOutAsOneResponse) {
  environment["KV_TRACE"] = "error";
  std::string content;
  std::string rows;
  for (int i = 0; i < 100000; ++i) {
    std::string n = std::to_string(i);
    content += n + ";b;c;d;e;f;g;h;i;j;k;" + std::to_string(i % 10) + "\n";
    rows += row({n, "b", "c", "d", "e", "f", "g", "h", "i", "j", "k", std::to_string(i % 10)});
  }
  install.content("rows", content);
  install.program("get_epoch", "copy {content}rows {cache}epoch{1}.log");
  ASSERT_NO_FATAL_FAILURE(startServing());
  std::string response = request(dataRequest("big", "Epoch_All"), 60000);
  EXPECT_EQ(response.size(), dataResponse("big", "Epoch_All", rows).size());
  EXPECT_TRUE(response == dataResponse("big", "Epoch_All", rows));
  EXPECT_EQ(agent.readAvailable(100), "");
  EXPECT_EQ(shutDown(), 0);
}

// --- Packet_References -----------------------------------------------------

TEST_F(CollectorTest, PacketReferencesHandsTheInputInTheCacheFileAndReadsRows) {
  install.content("rows", "1;2;3;4;5;6;7;8;9;10;11;12;13;14\n");
  install.program("list_one_pkt", "copy {cache}pktref{1}.log {calls}input\ncopy {content}rows {cache}pktref{1}.log");
  ASSERT_NO_FATAL_FAILURE(startServing());
  startRequest("Packet_References", {{"CONCAT", "pkt-a,pkt-b"}});
  EXPECT_EQ(request(dataRequest("p1", "Packet_References")),
            dataResponse("p1", "Packet_References",
                         row({"1", "2", "3", "4", "5", "6", "7", "8", "9", "10", "11", "12;13;14", "1"})));
  EXPECT_EQ(install.folder.read("calls/input"), "pkt-a,pkt-b");
  EXPECT_EQ(install.calls("list_one_pkt"), "p1|\n");
  EXPECT_TRUE(install.cacheFiles().empty());
  EXPECT_EQ(shutDown(), 0);
}

TEST_F(CollectorTest, PacketReferencesInputLeftAsItIsOrRemoved) {
  // id 1: the script leaves its input, "unknown" by default, which has no
  // ";" and so gives no row. id 2: it removes the file: the fixed row.
  install.program("list_one_pkt", "on 2: remove {cache}pktref{1}.log");
  ASSERT_NO_FATAL_FAILURE(startServing());
  EXPECT_EQ(request(dataRequest("1", "Packet_References")), dataResponse("1", "Packet_References", ""));
  std::vector<std::string> fixed = empties(12);
  fixed.push_back("2");
  EXPECT_EQ(request(dataRequest("2", "Packet_References")), dataResponse("2", "Packet_References", row(fixed)));
  EXPECT_TRUE(install.cacheFiles().empty());
  EXPECT_EQ(shutDown(), 0);
  EXPECT_TRUE(install.traced("Parsing line unknown", "kv_client::setValsFromCache"));
}

TEST_F(CollectorTest, PacketReferencesResultCodes) {
  // id 5 exits 3; id 4 replaces its input by an unreadable folder.
  install.program("list_one_pkt", "on 5: exit 3\non 4: remove {cache}pktref{1}.log\non 4: mkdir {cache}pktref{1}.log");
  ASSERT_NO_FATAL_FAILURE(startServing());
  startRequest("Packet_References", {{"CONCAT", ""}});
  EXPECT_EQ(request(dataRequest("6", "Packet_References")), errorResponse("6", "Packet_References", 6));
  startRequest("Packet_References", {});
  EXPECT_EQ(request(dataRequest("5", "Packet_References")), errorResponse("5", "Packet_References", 5));
  EXPECT_EQ(request(dataRequest("4", "Packet_References")), errorResponse("4", "Packet_References", 4));
  // Without the cache folder the input file cannot be written: 4, and the
  // script never runs.
  std::filesystem::remove_all(std::filesystem::u8path(install.cacheHome));
  EXPECT_EQ(request(dataRequest("w", "Packet_References")), errorResponse("w", "Packet_References", 4));
  EXPECT_EQ(install.calls("list_one_pkt"), "5|\n4|\n");
  EXPECT_EQ(shutDown(), 0);
  EXPECT_TRUE(install.traced("Received NO data for Packet_References!"));
  EXPECT_TRUE(install.traced("Could not write cache " + install.cacheHome + "pktrefw.log"));
}

// --- Scripts that do not end normally ----------------------------------------

TEST_F(CollectorTest, ScriptKilledBySignalIsAFailure) {
  if (kOnWindows) GTEST_SKIP() << "Windows has no signals: a script is ended only by the time limit";
  install.script("get_epoch", "echo 'a;b' > " + install.cacheFileOfScript("epoch") + "\nkill -KILL $$");
  ASSERT_NO_FATAL_FAILURE(startServing());
  EXPECT_EQ(request(dataRequest("k", "Epoch_All")), errorResponse("k", "Epoch_All", 5));
  EXPECT_TRUE(install.cacheFiles().empty());
  EXPECT_EQ(shutDown(), 0);
  EXPECT_TRUE(install.traced("\nCommand returned with status 137"));
}

TEST_F(CollectorTest, ScriptOutlivingTheTimeLimitIsEndedWithItsChildren) {
  environment["KV_SCRIPT_TIMEOUT"] = "1";
  install.program("get_one_epoch", "spawn {calls}grandchild\nsleep 30000");
  ASSERT_NO_FATAL_FAILURE(startServing());
  startRequest("Epoch", {{"FAMUUID", kFamUuid}});
  auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(request(dataRequest("t", "Epoch")), errorResponse("t", "Epoch", 5));
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
  std::string pid = install.folder.read("calls/grandchild");
  pid.erase(pid.find_last_not_of('\n') + 1);
  ASSERT_FALSE(pid.empty());
  EXPECT_TRUE(waitForProcessEnd(std::atoi(pid.c_str()), 3000)) << pid;
  EXPECT_EQ(shutDown(), 0);
  EXPECT_TRUE(install.traced("Script " + install.scriptPath("get_one_epoch") + " exceeded the time limit of 1 seconds"));
  EXPECT_TRUE(install.traced("\nCommand returned with status 143"));
}

TEST_F(CollectorTest, EndScriptAlsoHasTheTimeLimit) {
  environment["KV_SCRIPT_TIMEOUT"] = "1";
  install.program("end_collector", "sleep 30000");
  ASSERT_NO_FATAL_FAILURE(startServing());
  auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(shutDown(), 0);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(8));
  EXPECT_TRUE(install.traced("Script " + install.scriptPath("end_collector") + " exceeded the time limit of 1 seconds"));
}

// --- Life of the process -------------------------------------------------------

TEST_F(CollectorTest, ShutdownClosesAndRunsTheEndScriptStopRequestsKeepValues) {
  install.program("get_one_epoch");
  ASSERT_NO_FATAL_FAILURE(startServing());
  // Stored values are cut to 50 characters.
  std::string sixty = kFamUuid + kFamUuid.substr(0, 28);
  startRequest("Epoch", {{"FAMUUID", sixty}, {"REPUUID", "r"}});
  ASSERT_TRUE(agent.sendLine("<stopRequestInfo ag=\"Epoch\" requestStartedID=\"s1\"/>"));
  EXPECT_EQ(request(dataRequest("1", "Epoch")), errorResponse("1", "Epoch", 1));
  EXPECT_EQ(install.calls("get_one_epoch"), "1|" + sixty.substr(0, 50) + "|r|\n");
  EXPECT_EQ(shutDown(), 0);
  EXPECT_TRUE(agent.waitForClose(2000));
  EXPECT_EQ(install.calls("end_collector"), "\n");
  EXPECT_TRUE(install.traced("Received CP_SHUTDOWN"));
  EXPECT_TRUE(install.traced("Executing command " + install.scriptPath("end_collector")));
  EXPECT_TRUE(install.traced("Out of the loop!"));
  EXPECT_TRUE(install.traced("Exit rc=0"));
}

TEST_F(CollectorTest, DroppedConnectionRunsTheEndScript) {
  ASSERT_NO_FATAL_FAILURE(startServing());
  agent.closeConnection();
  EXPECT_EQ(collector.wait(), 0);
  EXPECT_EQ(install.calls("end_collector"), "\n");
  EXPECT_TRUE(install.traced("Received CP_SHUTDOWN"));
}

// At the default level a normal session reads as a log of facts: where
// things are, a start request without the group's items, and how the
// session ended, each an info record, and not one error.
TEST_F(CollectorTest, ANormalSessionAtTheDefaultLevelHasInfoRecordsAndNoError) {
  for (bool dropped : {false, true}) {
    SCOPED_TRACE(dropped ? "the agent closes the connection" : "the agent sends shutdown");
    std::filesystem::remove(install.traceFile);
    environment.erase("KV_TRACE");
    ASSERT_NO_FATAL_FAILURE(startServing());
    startRequest("Epoch", {});
    if (dropped) {
      agent.closeConnection();
      EXPECT_EQ(collector.wait(), 0);
    } else {
      EXPECT_EQ(shutDown(), 0);
    }
    std::vector<std::string> expected = {
        "info kv_client::main: Korvane is installed at " + install.korvaneHome + ".",
        "info kv_client::main: cache_home is " + install.cacheHome,
        "info kv_client::main: script_home is " + install.scriptPath(""),
        "info kv_client::main: Received NO data for Epoch!",
        dropped ? "info ClientSocket::receive: the agent closed the connection"
                : "info cp_WaitForRequest: the agent closed the connection: it sent shutdown",
    };
    EXPECT_EQ(install.tracedRecords(), expected);
  }
}

// The collector closes the connection itself, as on a shutdown, rather
// than leave it to the end of the process; the agent sees the close and no
// answer, and the end-of-collection script does not run.
TEST_F(CollectorTest, TaskRequestClosesTheConnectionWithoutTheEndScript) {
  ASSERT_NO_FATAL_FAILURE(startServing());
  ASSERT_TRUE(agent.sendLine("<taskRequest id=\"t1\"><task command=\"run\"/></taskRequest>"));
  EXPECT_TRUE(agent.waitForClose(5000));
  EXPECT_EQ(collector.wait(), 0);
  EXPECT_EQ(agent.readAvailable(100), "");
  EXPECT_EQ(install.calls("end_collector"), "");
  EXPECT_TRUE(install.traced("Failed to recognize request type=2"));
  EXPECT_TRUE(install.traced("Exit rc=0", "cp_CloseConnection"));
  EXPECT_TRUE(install.traced("Freeing request"));
}

TEST_F(CollectorTest, WithoutCpPortTheExitCodeIs255) {
  environment.erase("CP_PORT");
  ASSERT_TRUE(collector.start(environment));
  EXPECT_EQ(collector.wait(), 255);
  EXPECT_EQ(install.calls("end_collector"), "");
  EXPECT_TRUE(install.traced("Unable to open connection for Korvane agent"));
  EXPECT_TRUE(install.traced("Exit rc=-1"));
}

// --- Incomplete setup ------------------------------------------------------------

struct SetupFailure {
  const char* name;
  void (*prepare)(CollectorTest*, Installation&, std::map<std::string, std::string>&);
  const char* record;
  bool endScriptRuns;
  // How each refused data request names the fault: the start of the text
  // after "the setup is incomplete: ".
  const char* fault;
  // A record of this platform's words beside the fixed one; "" for none.
  const char* said;
};

// How many records of `function` begin with `start`.
int tracedStarting(const Installation& install, const std::string& start,
                   const std::string& function = "kv_client::main") {
  std::string escaped(cpci::trace_format::escapeRecordText(start.c_str(), nullptr), '\0');
  cpci::trace_format::escapeRecordText(start.c_str(), escaped.data());
  std::string record = " " + function + ": " + escaped;
  std::string all = install.trace();
  int count = 0;
  for (size_t at = all.find(record); at != std::string::npos; at = all.find(record, at + 1)) ++count;
  return count;
}

void PrintTo(const SetupFailure& failure, std::ostream* out) { *out << failure.name; }

class SetupFailureTest : public CollectorTest, public ::testing::WithParamInterface<SetupFailure> {};

TEST_P(SetupFailureTest, EveryDataRequestGetsTheGroupsSetupCode) {
  const SetupFailure& failure = GetParam();
  install.program("get_one_epoch");
  install.program("get_epoch");
  install.program("list_one_pkt");
  failure.prepare(this, install, environment);
  ASSERT_NO_FATAL_FAILURE(startServing());
  startRequest("Epoch", {{"FAMUUID", kFamUuid}});
  EXPECT_EQ(request(dataRequest("1", "Epoch")), errorResponse("1", "Epoch", 3));
  EXPECT_EQ(request(dataRequest("2", "Epoch_All")), errorResponse("2", "Epoch_All", 2));
  EXPECT_EQ(request(dataRequest("3", "Packet_References")), errorResponse("3", "Packet_References", 4));
  // The setup code also stands over invalid input.
  EXPECT_EQ(request(dataRequest("x/y", "Epoch")), errorResponse("x/y", "Epoch", 3));
  EXPECT_EQ(shutDown(), 0);
  EXPECT_EQ(install.calls("get_one_epoch") + install.calls("get_epoch") + install.calls("list_one_pkt"), "");
  EXPECT_TRUE(install.cacheFiles().empty());
  EXPECT_EQ(install.calls("end_collector"), failure.endScriptRuns ? "\n" : "");
  EXPECT_TRUE(install.traced(failure.record)) << install.trace();
  // Each refused request says why near it, not only start-up hours before.
  for (const char* refusal : {"Data request 1 for Epoch answered 3", "Data request 2 for Epoch_All answered 2",
                              "Data request 3 for Packet_References answered 4", "Data request x/y for Epoch answered 3"}) {
    EXPECT_EQ(tracedStarting(install, std::string(refusal) + ": the setup is incomplete: " + failure.fault), 1)
        << refusal << "\n" << install.trace();
  }
  if (*failure.said != '\0') {
    EXPECT_EQ(tracedStarting(install, failure.said) + tracedStarting(install, failure.said, "kv_client::get_kv_home"), 1)
        << install.trace();
  }
  // A path not formed is said so, never as an empty path.
  EXPECT_FALSE(install.traced("cache_home is "));
  EXPECT_FALSE(install.traced("script_home is "));
}

INSTANTIATE_TEST_SUITE_P(
    Collector, SetupFailureTest,
    ::testing::Values(
        SetupFailure{"NoTolvarHome",
                     [](CollectorTest*, Installation&, std::map<std::string, std::string>& environment) {
                       environment.erase("TOLVAR_HOME");
                     },
                     "TOLVAR_HOME must be defined on WINDOWS.", false, "TOLVAR_HOME is not set",
#ifdef _WIN32
                     ""},
#else
                     "TOLVAR_HOME is not set in the collector's environment: the agent sets it to its home"},
#endif
        SetupFailure{"NoRegistryKey",
                     [](CollectorTest*, Installation& install, std::map<std::string, std::string>&) {
                       install.removeProductHomeKey();
                     },
                     "Unable to determine where Korvane is installed on this host.", true,
                     "the Korvane home was not read: the key HKEY_LOCAL_MACHINE\\SOFTWARE\\BELTROX\\KORVANE\\2.0",
                     "The Korvane home cannot be read: the key HKEY_LOCAL_MACHINE\\SOFTWARE\\BELTROX\\KORVANE\\2.0"},
        SetupFailure{"ThousandCharacterHome",
                     [](CollectorTest*, Installation& install, std::map<std::string, std::string>&) {
                       install.setProductHome("/" + std::string(999, 'k'));
                     },
                     "sprintf failed to create cache_home", true,
                     "the cache folder formed from the Korvane home /kkk", "cache_home is not formed"}),
    [](const ::testing::TestParamInfo<SetupFailure>& info) { return std::string(info.param.name); });

// A Korvane home that is not there, or is no folder, is said at start-up,
// where the administrator looks first.
TEST_F(CollectorTest, AKorvaneHomeThatIsNoFolderIsSaidAtStartUp) {
  for (bool file : {false, true}) {
    std::filesystem::remove_all(install.korvaneHome);
    if (file) install.folder.write("korvane", "");
    ASSERT_NO_FATAL_FAILURE(startServing());
    EXPECT_EQ(shutDown(), 0);
    EXPECT_EQ(tracedStarting(install, "Korvane home " + install.korvaneHome + ", named by "), file ? 2 : 1)
        << install.trace();
  }
  EXPECT_NE(install.trace().find(", is a file, not a folder"), std::string::npos);
  EXPECT_NE(install.trace().find(", does not exist"), std::string::npos);
}

}  // namespace
