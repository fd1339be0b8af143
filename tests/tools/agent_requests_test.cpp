// The request lines that the simulator sends: their exact shape, and the
// escaping that lets any value travel in an attribute.
#include "agent_requests.h"

#include <gtest/gtest.h>

namespace {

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

TEST(AgentRequests, EscapesTheSixMarkupCharactersAndNothingElse) {
  EXPECT_EQ(escapeAttribute("a&b<c>d\"e'f\ng\rh\ti;j"), "a&amp;b&lt;c&gt;d&quot;e&apos;f&#10;g\rh\ti;j");
  EXPECT_EQ(startRequestLine("s1", "P", {{"CONCAT", "x\"/><shutdown/>"}}),
            "<startRequestInfo requestStartedID=\"s1\" ag=\"P\"><requestInfo name=\"CONCAT\" "
            "value=\"x&quot;/&gt;&lt;shutdown/&gt;\"/></startRequestInfo>\n");
}

}  // namespace
