// SPDX-License-Identifier: Apache-2.0
// The request lines that the simulator sends: their exact shape, and the
// escaping that lets any value travel in an attribute.
#include "agent_requests.h"

#include <gtest/gtest.h>

#include "xml/client_request_xml_handler.h"
#include "xml/xml_parser.h"

using namespace cpci;

namespace {

// Pairs become requestInfo children in the order given. An empty requestStartedID leaves that
// attribute out of dataRequest, and every line ends with exactly one line feed.
TEST(AgentRequests, LinesHaveTheAgentsShape) {
  EXPECT_EQ(startRequestLine("s1", "Epoch", {{"FAMUUID", "f"}, {"REPUUID", "r"}}),
            "<startRequestInfo requestStartedID=\"s1\" ag=\"Epoch\"><requestInfo name=\"FAMUUID\" value=\"f\"/>"
            "<requestInfo name=\"REPUUID\" value=\"r\"/></startRequestInfo>\n");
  EXPECT_EQ(startRequestLine("s2", "Epoch_All", {}),
            "<startRequestInfo requestStartedID=\"s2\" ag=\"Epoch_All\"></startRequestInfo>\n");
  EXPECT_EQ(stopRequestLine("s1", "Epoch"), "<stopRequestInfo requestStartedID=\"s1\" ag=\"Epoch\"/>\n");
  EXPECT_EQ(dataRequestLine("7", "s1", "Epoch"),
            "<dataRequest id=\"7\" requestStartedID=\"s1\"><attrGroup name=\"Epoch\"/></dataRequest>\n");
  EXPECT_EQ(dataRequestLine("8", "", "Epoch"), "<dataRequest id=\"8\"><attrGroup name=\"Epoch\"/></dataRequest>\n");
  EXPECT_EQ(taskRequestLine("9", "run now"), "<taskRequest id=\"9\"><task command=\"run now\"/></taskRequest>\n");
  EXPECT_EQ(shutdownLine(), "<shutdown/>\n");
}

// A line feed goes out as &#10;, while carriage return, tab and ';' pass unchanged. The second
// check shows that a value spelling out a closing quote and a shutdown element stays inside its
// attribute.
TEST(AgentRequests, EscapesTheSixMarkupCharactersAndNothingElse) {
  EXPECT_EQ(escapeAttribute("a&b<c>d\"e'f\ng\rh\ti;j"), "a&amp;b&lt;c&gt;d&quot;e&apos;f&#10;g\rh\ti;j");
  EXPECT_EQ(startRequestLine("s1", "P", {{"CONCAT", "x\"/><shutdown/>"}}),
            "<startRequestInfo requestStartedID=\"s1\" ag=\"P\"><requestInfo name=\"CONCAT\" "
            "value=\"x&quot;/&gt;&lt;shutdown/&gt;\"/></startRequestInfo>\n");
}

// The provider's own request handler reads back what the simulator meant,
// escaped values included.
class ReadByTheRequestHandler : public ::testing::Test {
 protected:
  // Drops the final character, which every request line ends with, and adds a NUL because the
  // parser takes a C string. A failing ASSERT here returns only from read, not from the calling
  // test.
  void read(const std::string& line) {
    text_.assign(line.begin(), line.end() - 1);  // without the line feed, as the library receives it
    text_.push_back('\0');
    XMLParser parser(&handler_);
    ASSERT_TRUE(parser.parse(text_.data())) << line;
  }

  // Each TEST_F gets a fresh fixture, so every handler parses exactly one line.
  ClientRequestXMLHandler handler_;
  std::vector<char> text_;
};

TEST_F(ReadByTheRequestHandler, StartRequestWithAwkwardValues) {
  // The second pair checks that an empty value comes back as an empty string and not as a missing
  // one. The list is linked through `next` in sending order.
  read(startRequestLine("s1", "Packet_References", {{"CONCAT", "a;b & <c> \"d\" 'e'\nf"}, {"X", ""}}));
  EXPECT_TRUE(handler_.isStartRequest());
  EXPECT_FALSE(handler_.isDataRequest());
  EXPECT_STREQ(handler_.getAttrGroup(), "Packet_References");
  EXPECT_STREQ(handler_.getRequestStartedID(), "s1");
  const CPRequestInfo* item = handler_.getRequestInfoList();
  ASSERT_NE(item, nullptr);
  EXPECT_STREQ(item->name, "CONCAT");
  EXPECT_STREQ(item->value, "a;b & <c> \"d\" 'e'\nf");
  ASSERT_NE(item->next, nullptr);
  EXPECT_STREQ(item->next->name, "X");
  EXPECT_STREQ(item->next->value, "");
  EXPECT_EQ(item->next->next, nullptr);
}

TEST_F(ReadByTheRequestHandler, DataRequest) {
  read(dataRequestLine("7", "s2", "Epoch"));
  EXPECT_TRUE(handler_.isDataRequest());
  EXPECT_STREQ(handler_.getId(), "7");
  EXPECT_STREQ(handler_.getRequestStartedID(), "s2");
  EXPECT_STREQ(handler_.getAttrGroup(), "Epoch");
}

TEST_F(ReadByTheRequestHandler, StopRequest) {
  read(stopRequestLine("s2", "Epoch"));
  EXPECT_TRUE(handler_.isStopRequest());
  EXPECT_FALSE(handler_.isShuttingDown());
  EXPECT_STREQ(handler_.getAttrGroup(), "Epoch");
  EXPECT_STREQ(handler_.getRequestStartedID(), "s2");
}

TEST_F(ReadByTheRequestHandler, TaskRequest) {
  read(taskRequestLine("9", "restart \"all\""));
  EXPECT_TRUE(handler_.isTaskRequest());
  EXPECT_STREQ(handler_.getId(), "9");
  EXPECT_STREQ(handler_.getTaskCommand(), "restart \"all\"");
}

TEST_F(ReadByTheRequestHandler, Shutdown) {
  read(shutdownLine());
  EXPECT_TRUE(handler_.isShutdown());
}

}  // namespace
