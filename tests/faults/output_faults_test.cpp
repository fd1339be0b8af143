// SPDX-License-Identifier: Apache-2.0
// kv_client when nobody reads its standard error any more: with no trace
// file its records go there, and a write to a pipe without a reader must
// fail quietly instead of ending the process with SIGPIPE (on Windows, where
// no signal comes, the write just fails).
#include <gtest/gtest.h>

#include <fcntl.h>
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

}  // namespace
