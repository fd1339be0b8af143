// SPDX-License-Identifier: Apache-2.0
// The agent side shared by the simulator, the tests and the benchmarks:
// line framing over a real loopback connection, child processes (started
// as the script stand-in), the temporary folder and installation. The same
// cases hold on every system.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "agent_side/child_process.h"
#include "agent_side/line_connection.h"
#include "agent_side/loopback_listener.h"
#include "agent_side/temp_installation.h"
#include "platform/registry.h"
#include "platform/tcp_client.h"
#include "support/standin.h"
#include "support/temp_folder.h"
#include "support/test_environment.h"

using namespace cpci;

namespace {

using Clock = std::chrono::steady_clock;

// A provider's end of a loopback connection, on the product's own client.
class ProviderEnd {
 public:
  // A default-constructed end is unconnected until connect is called, and close on it does
  // nothing.
  ProviderEnd() = default;
  explicit ProviderEnd(int port) { connect(port); }
  ~ProviderEnd() { close(); }
  // started_ records a successful tcpStartup so that close calls tcpCleanup once for it. On a
  // failed open or connect the result is false, and the cleanup still happens in close or the
  // destructor.
  bool connect(int port) {
    if (platform::tcpStartup() != 0) return false;
    started_ = true;
    handle_ = platform::tcpOpenSocket();
    return handle_ != platform::kInvalidSocket &&
           platform::tcpConnect(handle_, platform::makeIpv4Address("127.0.0.1", port));
  }
  // tcpSend may take only part of the bytes, so it loops on the rest. A zero or negative count
  // ends the loop as a failure.
  bool send(const std::string& bytes) {
    size_t sent = 0;
    while (sent < bytes.size()) {
      long count = platform::tcpSend(handle_, bytes.data() + sent, bytes.size() - sent);
      if (count <= 0) return false;
      sent += static_cast<size_t>(count);
    }
    return true;
  }
  // Can be called repeatedly: after the first call the handle is invalid and started_ is false, so
  // the destructor's call does nothing.
  void close() {
    if (handle_ != platform::kInvalidSocket) platform::tcpClose(handle_);
    handle_ = platform::kInvalidSocket;
    if (started_) platform::tcpCleanup();
    started_ = false;
  }

 private:
  int handle_ = platform::kInvalidSocket;
  bool started_ = false;
};

class LineConnectionTest : public ::testing::Test {
 protected:
  // Port 0 lets the system choose a free port. The provider connects before accept is called, so
  // accept finds the connection already pending.
  void SetUp() override {
    std::string error;
    ASSERT_TRUE(listener.listen(0, &error)) << error;
    ASSERT_TRUE(provider.connect(listener.port()));
    ASSERT_EQ(listener.accept(5000, &connection), LineConnection::Wait::kReady);
  }

  LoopbackListener listener;
  ProviderEnd provider;
  LineConnection connection;
};

// The sends split "two" across them and carry an empty line: "one\ntw" + "o\n\nthree\n" gives one,
// two, "" and three. A zero wait with nothing buffered then times out at once.
TEST_F(LineConnectionTest, LinesAreFramedWhateverTheSendsWere) {
  ASSERT_TRUE(provider.send("one\ntw"));
  ASSERT_TRUE(provider.send("o\n\nthree\n"));
  std::string line;
  for (const char* expected : {"one", "two", "", "three"}) {
    ASSERT_EQ(connection.readLine(5000, &line), LineConnection::Wait::kReady);
    EXPECT_EQ(line, expected);
  }
  EXPECT_EQ(connection.readLine(0, &line), LineConnection::Wait::kTimedOut);
}

TEST_F(LineConnectionTest, ALineLongerThanOneReadArrivesWholeOrInPieces) {
  std::string big;
  // Numbers separated by ';' until the line is at least 3u << 20 = 3,145,728 bytes, with no line
  // feed inside.
  for (int i = 0; big.size() < (3u << 20); ++i) big += std::to_string(i) + ";";
  // More than the sockets hold: the provider writes while the agent reads.
  bool sent = false;
  // `sent` is written only by this thread and read only after the join below.
  std::thread sender([&] { sent = provider.send(big + "\n" + big + "\nnext\n"); });
  // Should a read fail, the reset connection ends the writing.
  struct Joiner {
    std::thread& thread;
    LineConnection& connection;
    ~Joiner() {
      if (!thread.joinable()) return;
      connection.close(true);
      thread.join();
    }
  } joiner{sender, connection};
  std::string line;
  ASSERT_EQ(connection.readLine(10000, &line), LineConnection::Wait::kReady);
  EXPECT_TRUE(line == big);
  std::string pieced;
  int pieces = 0;
  // The second copy of the line is handed out in callbacks as it arrives. More than one piece
  // shows it was not assembled into one buffer first.
  ASSERT_EQ(connection.readLinePieces(10000,
                                      [&](const char* data, size_t length) {
                                        pieced.append(data, length);
                                        ++pieces;
                                      }),
            LineConnection::Wait::kReady);
  EXPECT_EQ(pieced.size(), big.size());
  EXPECT_TRUE(pieced == big);
  EXPECT_GT(pieces, 1);
  // Framing carries on normally with the line after the pieced one.
  ASSERT_EQ(connection.readLine(5000, &line), LineConnection::Wait::kReady);
  EXPECT_EQ(line, "next");
  sender.join();
  EXPECT_TRUE(sent);
}

// The bound is 150 ms, not 200 ms, to allow for clock granularity. The unfinished "<dataResp"
// stays buffered across the time-out and is joined by the later bytes into one line.
TEST_F(LineConnectionTest, ATimeOutKeepsTheBytesOfTheUnfinishedLine) {
  ASSERT_TRUE(provider.send("<dataResp"));
  std::string line;
  Clock::time_point start = Clock::now();
  EXPECT_EQ(connection.readLine(200, &line), LineConnection::Wait::kTimedOut);
  EXPECT_GE(Clock::now() - start, std::chrono::milliseconds(150));
  ASSERT_TRUE(provider.send("onse/>\n"));
  ASSERT_EQ(connection.readLine(5000, &line), LineConnection::Wait::kReady);
  EXPECT_EQ(line, "<dataResponse/>");
}

// After the peer closes, complete lines still come out as kReady, and only then kClosed. The
// unfinished tail can be taken exactly once, and kClosed is returned again afterwards.
TEST_F(LineConnectionTest, AfterThePeersCloseTheLinesLeftAndTheUnfinishedOneAreHandedOut) {
  ASSERT_TRUE(provider.send("last\nunfinished"));
  provider.close();
  std::string line;
  ASSERT_EQ(connection.readLine(5000, &line), LineConnection::Wait::kReady);
  EXPECT_EQ(line, "last");
  EXPECT_EQ(connection.readLine(5000, &line), LineConnection::Wait::kClosed);
  ASSERT_TRUE(connection.takeUnfinishedLine(&line));
  EXPECT_EQ(line, "unfinished");
  EXPECT_FALSE(connection.takeUnfinishedLine(&line));
  EXPECT_EQ(connection.readLine(5000, &line), LineConnection::Wait::kClosed);
}

// readAvailable returns raw bytes, line feeds included, with no framing, and "" when nothing came.
// After the close, the "kept" line is still readable, and discardUntilClosed counts only the
// 100000 bytes after it.
TEST_F(LineConnectionTest, ReadAvailableWaitForCloseAndDiscardCountWhatCame) {
  ASSERT_TRUE(provider.send("a\nb"));
  EXPECT_EQ(connection.readAvailable(100), "a\nb");
  EXPECT_EQ(connection.readAvailable(50), "");
  EXPECT_FALSE(connection.waitForClose(100));
  ASSERT_TRUE(provider.send("kept\n"));
  ASSERT_TRUE(provider.send(std::string(100000, 'x')));
  provider.close();
  EXPECT_TRUE(connection.waitForClose(5000));
  std::string line;
  ASSERT_EQ(connection.readLine(0, &line), LineConnection::Wait::kReady);
  EXPECT_EQ(line, "kept");
  EXPECT_EQ(connection.discardUntilClosed(5000), 100000);
}

// With nothing waiting, accept takes its time-out. Once closed, it returns kClosed at once and
// connects fail. Listening again on the same port shows the port is released right away.
TEST(LoopbackListenerTest, AcceptWaitsItsTimeAndAClosedListenerRefuses) {
  LoopbackListener listener;
  std::string error;
  ASSERT_TRUE(listener.listen(0, &error)) << error;
  LineConnection connection;
  Clock::time_point start = Clock::now();
  EXPECT_EQ(listener.accept(200, &connection), LineConnection::Wait::kTimedOut);
  EXPECT_GE(Clock::now() - start, std::chrono::milliseconds(150));
  int port = listener.port();
  listener.close();
  EXPECT_EQ(listener.accept(0, &connection), LineConnection::Wait::kClosed);
  ProviderEnd provider;
  EXPECT_FALSE(provider.connect(port));
  // The port can be listened on again at once.
  LoopbackListener again;
  EXPECT_TRUE(again.listen(port, &error)) << error;
  EXPECT_EQ(again.port(), port);
}

// A copy of the script stand-in in a folder of its own, following `steps`.
class StandIn {
 public:
  // folder_ is declared before path_, so it is already built when placeStandIn uses it. path_ is
  // empty when the copy failed, which copied() reports.
  explicit StandIn(const std::string& steps) : path_(placeStandIn(folder_, "child", steps)) {}
  const std::string& path() const { return path_; }
  bool copied() const { return !path_.empty(); }

 private:
  TempFolder folder_;
  std::string path_;
};

// Normal exits from 0 to 255 come back unchanged, with no ending signal.
TEST(ChildProcessTest, ExitCodesComeBackAsTheChildGaveThem) {
  for (int code : {0, 1, 7, 255}) {
    StandIn child("exit " + std::to_string(code));
    ASSERT_TRUE(child.copied());
    ChildProcess process;
    std::string error;
    ASSERT_TRUE(process.start({child.path()}, environmentWith({}), ChildOptions(), &error)) << error;
    ASSERT_TRUE(process.waitFor(10000)) << code;
    EXPECT_TRUE(process.ended());
    EXPECT_EQ(process.exitCode(), code);
    EXPECT_EQ(process.endingSignal(), 0);
    EXPECT_EQ(process.describeEnd(), "exited with code " + std::to_string(code));
  }
}

// environmentOf gives the child only the listed variables, so our KV_AGENT_SIDE_OURS is unset
// there. environmentWith gives our environment with the overrides applied. The empty third
// argument shows as nothing after the last '|'.
TEST(ChildProcessTest, TheEnvironmentIsExactlyTheOneGiven) {
  StandIn child("print-env KV_AGENT_SIDE_GIVEN\nprint-env KV_AGENT_SIDE_OURS\nprint {1}|{2}|{3}");
  ASSERT_TRUE(child.copied());
  setEnvironment("KV_AGENT_SIDE_OURS", "ours");
  std::string output;
  // Arguments arrive unchanged, blanks, quotes and backslashes included.
  std::vector<std::string> command = {child.path(), "a b", "q\"x\\", ""};
  EXPECT_EQ(runCapturingOutput(command, environmentOf({{"KV_AGENT_SIDE_GIVEN", "given"}}), 10000, &output), 0);
  EXPECT_EQ(output, "KV_AGENT_SIDE_GIVEN=given\nKV_AGENT_SIDE_OURS unset\na b|q\"x\\|\n");
  EXPECT_EQ(runCapturingOutput(command, environmentWith({{"KV_AGENT_SIDE_OURS", "replaced"}}), 10000, &output), 0);
  EXPECT_EQ(output, "KV_AGENT_SIDE_GIVEN unset\nKV_AGENT_SIDE_OURS=replaced\na b|q\"x\\|\n");
}

TEST(ChildProcessTest, AChildThatOutlivesTheWaitIsEndedOnDemand) {
  // The child says when it ignores SIGTERM: a slow start (a loaded machine,
  // the sanitizers) must not let the request to end come before that.
  TempFolder marks;
  std::string ready = marks.file("ready");
  StandIn child("ignore-term\nwrite \"" + ready + "\" ready\nsleep 30000");
  ASSERT_TRUE(child.copied());
  ChildProcess process;
  std::string error;
  ASSERT_TRUE(process.start({child.path()}, environmentWith({}), ChildOptions(), &error)) << error;
  // Polls every 10 ms for up to 1000 rounds, about 10 s.
  for (int i = 0; i < 1000 && !marks.exists("ready"); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  ASSERT_TRUE(marks.exists("ready"));
  EXPECT_FALSE(process.waitFor(200));
  EXPECT_FALSE(process.ended());
  Clock::time_point start = Clock::now();
  // The 5 s bound checks that ending the child does not wait out its 30 s sleep.
  process.terminate(300);
  EXPECT_LT(Clock::now() - start, std::chrono::seconds(5));
  EXPECT_TRUE(process.ended());
#ifdef _WIN32
  EXPECT_EQ(process.describeEnd(), "was ended (exit code 1)");
#else
  // It ignored the request to end; the signal that cannot be ignored ended it.
  EXPECT_EQ(process.endingSignal(), 9);
  // 137 is 128 + 9, the usual exit status reported for death by signal 9.
  EXPECT_EQ(process.exitCode(), 137);
  EXPECT_EQ(process.describeEnd().rfind("was ended by signal 9 (", 0), 0u) << process.describeEnd();
#endif
}

// A program that cannot be started gives an error text and leaves started() false.
// runCapturingOutput reports it as -1.
TEST(ChildProcessTest, AProgramThatIsNotThereIsNotStarted) {
  TempFolder folder;
  ChildProcess process;
  std::string error;
  EXPECT_FALSE(process.start({folder.file("missing") + kProgramSuffix}, environmentWith({}), ChildOptions(), &error));
  EXPECT_FALSE(error.empty());
  EXPECT_FALSE(process.started());
  EXPECT_FALSE(process.waitFor(0));
  std::string output;
  EXPECT_EQ(runCapturingOutput({folder.file("missing") + kProgramSuffix}, environmentWith({}), 1000, &output), -1);
}

TEST(TempFolderTest, FilesGoInAndTheFolderGoesWithTheObject) {
  std::string path;
  {
    TempFolder folder;
    TempFolder other;
    ASSERT_FALSE(folder.path().empty());
    EXPECT_NE(folder.path(), other.path());
    // Intermediate folders a/b are created. The literal's NUL ends the text when it becomes a
    // std::string, so the file holds "bytes\n\r", as read shows below.
    std::string written = folder.write("a/b/c.txt", "bytes\n\r\0x");
    EXPECT_EQ(written, folder.file("a/b/c.txt"));
    EXPECT_TRUE(folder.exists("a/b/c.txt"));
    EXPECT_EQ(folder.read("a/b/c.txt"), "bytes\n\r");
    EXPECT_EQ(folder.read("a/missing"), "");
    EXPECT_FALSE(folder.exists("a/missing"));
    path = folder.path();
  }
  std::error_code error;
  // The folder must be gone once its object is. The error_code overload gives false instead of
  // throwing if the check itself fails.
  EXPECT_FALSE(std::filesystem::exists(std::filesystem::u8path(path), error));
}

TEST(TempInstallationTest, TheCollectorFindsTheKorvaneHomeWhereTheInstallationPutIt) {
  TempInstallation install;
  ASSERT_TRUE(install.ready());
  std::map<std::string, std::string> environment = install.collectorEnvironment(4321);
  EXPECT_EQ(environment.at("CP_PORT"), "4321");
  EXPECT_EQ(environment.at("TOLVAR_HOME"), install.tolvarHome);
  EXPECT_EQ(environment.at("KV_TRACE_FILE"), install.traceFile);
#ifndef _WIN32
  // Points the file-backed registry at the installation's own registry, so the queries below read
  // what setProductHome stored.
  setEnvironment("KV_REGISTRY_DIR", install.registryRoot);
#endif
  // The second home contains a blank and must be stored and read back whole.
  for (const std::string& home : {install.korvaneHome, std::string("/other home")}) {
    install.setProductHome(home);
    platform::RegistryKey key;
    ASSERT_TRUE(key.openLocalMachine("SOFTWARE\\BELTROX\\KORVANE\\2.0"));
    char data[1024];
    // The buffer size going in; queryValue replaces it with the number of bytes stored.
    size_t size = sizeof data;
    ASSERT_TRUE(key.queryValue("ProductHome", data, &size));
    // Whatever the system adds to a stored text (a final NUL) is not read.
    EXPECT_EQ(std::string(data, size).c_str(), home);
  }
#ifndef _WIN32
  unsetEnvironment("KV_REGISTRY_DIR");
#endif
  std::error_code error;
  EXPECT_TRUE(std::filesystem::is_directory(std::filesystem::u8path(install.cacheHome), error));
  // Scripts are looked up in a fixed subfolder of the installation folder.
  EXPECT_EQ(install.scriptPath("get_epoch"), install.folder.file("tolvar/pelmar6/get_epoch"));
}

}  // namespace
