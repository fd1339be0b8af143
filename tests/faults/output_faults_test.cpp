// kv_client when nobody reads its standard error any more: with no trace
// file its records go there, and a write to a pipe without a reader must
// fail quietly instead of ending the process with SIGPIPE.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <string>

#include "e2e/collector_session.h"
#include "fault_support.h"

namespace {

class OutputFaultTest : public CollectorTest {};

TEST_F(OutputFaultTest, ATraceDestinationWithoutReaderDoesNotEndTheCollector) {
  environment.erase("KV_TRACE_FILE");
  environment["KV_TRACE"] = "error";
  install.script("get_epoch", "exit 1");
  int trace[2];
  ASSERT_EQ(pipe2(trace, O_CLOEXEC), 0);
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
