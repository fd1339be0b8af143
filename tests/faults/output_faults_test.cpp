// SPDX-License-Identifier: Apache-2.0
// kv_client when nobody reads its standard error any more: with no trace
// file its records go there, and a write to a pipe without a reader must
// fail quietly instead of ending the process with SIGPIPE (on Windows, where
// no signal comes, the write just fails).
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#ifdef _WIN32
#include <io.h>
#endif

#include <string>

#include "e2e/collector_session.h"
#include "fault_support.h"

namespace {

class OutputFaultTest : public CollectorTest {};

TEST_F(OutputFaultTest, ATraceDestinationWithoutReaderDoesNotEndTheCollector) {
  environment.erase("KV_TRACE_FILE");
  environment["KV_TRACE"] = "error";
  install.program("get_epoch", "exit 1");
  int trace[2];
#ifdef _WIN32
  ASSERT_EQ(_pipe(trace, 4096, _O_BINARY | _O_NOINHERIT), 0);
#else
  ASSERT_EQ(pipe2(trace, O_CLOEXEC), 0);
#endif
  close(trace[0]);
  bool started = startWithStream(collector, environment, STDERR_FILENO, trace[1]);
  close(trace[1]);
  ASSERT_TRUE(started);
  ASSERT_TRUE(agent.accept(10000));
  std::string registration;
  ASSERT_TRUE(agent.readLine(&registration, 10000));

  // Start-up has written its records ("cache_home is ..."); an Epoch start
  // request without FAMUUID writes one more.
  startRequest("Epoch", {});
  EXPECT_EQ(request(dataRequest("t1", "Epoch_All")),
            dataResponse("t1", "Epoch_All", row({"", "", "", "", "", "", "", "", "", "", "", "2"})));
  EXPECT_EQ(shutDown(), 0);
}

#ifndef _WIN32
// A trace file that is a FIFO nobody reads would hold the collector at its
// first record; it is refused without waiting, and the records go to
// standard error after one that says why.
TEST_F(OutputFaultTest, ATraceFileThatIsAFifoIsRefusedWithoutWaiting) {
  std::string fifo = install.folder.file("trace.fifo");
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  environment["KV_TRACE_FILE"] = fifo;
  environment["KV_TRACE"] = "error";
  int trace[2];
  ASSERT_EQ(pipe2(trace, O_CLOEXEC), 0);
  bool started = startWithStream(collector, environment, STDERR_FILENO, trace[1]);
  close(trace[1]);
  ASSERT_TRUE(started);
  ASSERT_TRUE(agent.accept(10000));
  std::string registration;
  EXPECT_TRUE(agent.readLine(&registration, 10000));
  EXPECT_EQ(shutDown(), 0);
  std::string records;
  char buffer[4096];
  for (ssize_t n; (n = read(trace[0], buffer, sizeof buffer)) > 0;) records.append(buffer, static_cast<size_t>(n));
  close(trace[0]);
  std::string refusal = " kv_client::main: Trace file " + fifo +
                        " not used: a FIFO, not a regular file; records go to standard error\n";
  size_t at = records.find(refusal);
  EXPECT_NE(at, std::string::npos) << records;
  EXPECT_EQ(records.find(refusal, at + 1), std::string::npos) << "one record";
  EXPECT_NE(records.find(" kv_client::main: cache_home is " + install.cacheHome), std::string::npos) << records;
}
#endif

}  // namespace
