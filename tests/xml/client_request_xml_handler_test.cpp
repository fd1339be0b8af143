// SPDX-License-Identifier: Apache-2.0
#include "xml/client_request_xml_handler.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/cpu_clock.h"
#include "support/trace_capture.h"
#include "xml/xml_parser.h"

using namespace cpci;

namespace {

// Parses a writable copy of `line` with `handler`, as the request intake does.
bool parseLine(ClientRequestXMLHandler& handler, const std::string& line) {
  // The trailing '\0' marks the end of the input, since the parser gets only a pointer and no
  // length.
  std::vector<char> buffer(line.begin(), line.end());
  buffer.push_back('\0');
  XMLParser parser(&handler);
  return parser.parse(buffer.data());
}

// Quotes a present value and shows a null one as -, so an empty string, shown as two quotes, stays
// distinct from no value.
std::string show(const char* text) { return text != nullptr ? std::string("\"") + text + "\"" : "-"; }

// Every field of the handler in one line; flags that are false are left out.
std::string fields(const ClientRequestXMLHandler& h) {
  std::string out = "ag=" + show(h.getAttrGroup()) + " task=" + show(h.getTaskCommand()) +
                    " id=" + show(h.getId()) + " started=" + show(h.getRequestStartedID()) +
                    " subnode=" + show(h.getSubnode());
  // Walks the request info list through next in stored order and prints one
  // info(name,value,op,logOp) per item.
  for (const CPRequestInfo* item = h.getRequestInfoList(); item != nullptr; item = item->next) {
    out += " info(" + show(item->name) + "," + show(item->value) + "," + show(item->op) + "," +
           show(item->logOp) + ")";
  }
  // Flags are appended in this fixed order whatever the order of the elements in the line, so
  // expected strings list them this way.
  if (h.isDataRequest()) out += " DATA";
  if (h.isTaskRequest()) out += " TASK";
  if (h.isStartRequest()) out += " START";
  if (h.isStopRequest()) out += " STOP";
  if (h.isShuttingDown()) out += " SHUTTINGDOWN";
  if (h.isShutdown()) out += " SHUTDOWN";
  return out;
}

// What fields prints for a handler with no values, no items and no flags.
const char kEmpty[] = "ag=- task=- id=- started=- subnode=-";

struct LineCase {
  std::string line;
  std::string fields;
};

// Each case parses into a new handler, so no value, item or flag carries over from an earlier
// line.
void expectFields(const std::vector<LineCase>& cases) {
  TraceCapture quiet(0);
  for (const LineCase& c : cases) {
    ClientRequestXMLHandler handler;
    EXPECT_TRUE(parseLine(handler, c.line)) << c.line;
    EXPECT_EQ(fields(handler), c.fields) << c.line;
  }
}

// A new handler has every getter null and every flag false.
TEST(ClientRequestXMLHandlerTest, StartsEmpty) {
  TraceCapture quiet(0);
  ClientRequestXMLHandler handler;
  EXPECT_EQ(fields(handler), kEmpty);
}

// Known elements set their flag even without attributes, and shutdown sets both SHUTTINGDOWN and
// SHUTDOWN. Element names are case sensitive, so DataRequest and Shutdown change nothing.
// startRequestInfo and stopRequestInfo take the group from ag, attrGroup from name. taskRequest
// ignores requestStartedID. subnode is read from any element, even an unknown one that ignores its
// id. Entity references in attributes are decoded, and text content is ignored.
TEST(ClientRequestXMLHandlerTest, EachElementWithAndWithoutItsAttributes) {
  expectFields({
      {"<dataRequest id=\"7\"><attrGroup name=\"Epoch\"/></dataRequest>",
       "ag=\"Epoch\" task=- id=\"7\" started=- subnode=- DATA"},
      {"<dataRequest id=\"8\" requestStartedID=\"r1\" subnode=\"n1\"/>",
       "ag=- task=- id=\"8\" started=\"r1\" subnode=\"n1\" DATA"},
      {"<dataRequest/>", std::string(kEmpty) + " DATA"},
      {"<taskRequest id=\"t1\"><task command=\"restart\"/></taskRequest>",
       "ag=- task=\"restart\" id=\"t1\" started=- subnode=- TASK"},
      {"<taskRequest requestStartedID=\"ignored\"><task/></taskRequest>", std::string(kEmpty) + " TASK"},
      {"<attrGroup/>", kEmpty},
      {"<startRequestInfo requestStartedID=\"r1\" ag=\"Epoch\"/>",
       "ag=\"Epoch\" task=- id=- started=\"r1\" subnode=- START"},
      {"<startRequestInfo/>", std::string(kEmpty) + " START"},
      {"<stopRequestInfo requestStartedID=\"r1\" ag=\"Epoch\" shuttingDown=\"true\"/>",
       "ag=\"Epoch\" task=- id=- started=\"r1\" subnode=- STOP SHUTTINGDOWN"},
      {"<stopRequestInfo/>", std::string(kEmpty) + " STOP"},
      {"<requestInfo name=\"FAMUUID\" value=\"f1\" op=\"EQ\" logOp=\"AND\"/>",
       std::string(kEmpty) + " info(\"FAMUUID\",\"f1\",\"EQ\",\"AND\")"},
      {"<requestInfo/>", std::string(kEmpty) + " info(-,-,-,-)"},
      {"<shutdown/>", std::string(kEmpty) + " SHUTTINGDOWN SHUTDOWN"},
      {"<DataRequest id=\"7\"/><Shutdown/>", kEmpty},
      {"<other subnode=\"n2\" id=\"x\"/>", "ag=- task=- id=- started=- subnode=\"n2\""},
      {"<dataRequest id=\"a&amp;b\">text &lt;ignored&gt;</dataRequest>",
       "ag=- task=- id=\"a&b\" started=- subnode=- DATA"},
  });
}

// Values come from whichever element was read last. attrGroup and stopRequestInfo overwrite even
// with null: a nameless attrGroup clears an earlier name, and a bare stopRequestInfo clears
// started and ag. dataRequest and an element without subnode keep earlier values instead. Most
// flags are only ever set, so one line can be DATA and TASK at once, but a bare stopRequestInfo
// clears the SHUTTINGDOWN that shutdown set. A task element outside a taskRequest sets task
// without TASK.
TEST(ClientRequestXMLHandlerTest, LaterElementWinsAndFlagsAccumulate) {
  expectFields({
      {"<attrGroup name=\"A\"/><startRequestInfo ag=\"B\"/>", "ag=\"B\" task=- id=- started=- subnode=- START"},
      {"<startRequestInfo ag=\"B\"/><attrGroup name=\"A\"/>", "ag=\"A\" task=- id=- started=- subnode=- START"},
      {"<attrGroup name=\"A\"/><attrGroup/>", kEmpty},
      {"<dataRequest requestStartedID=\"r1\"/><attrGroup name=\"E\"/><stopRequestInfo/>",
       std::string(kEmpty) + " DATA STOP"},
      {"<startRequestInfo requestStartedID=\"r1\"/><dataRequest/>",
       "ag=- task=- id=- started=\"r1\" subnode=- DATA START"},
      {"<taskRequest id=\"t1\"/><dataRequest/>", "ag=- task=- id=\"t1\" started=- subnode=- DATA TASK"},
      {"<taskRequest id=\"t1\"/><dataRequest id=\"d2\"/>", "ag=- task=- id=\"d2\" started=- subnode=- DATA TASK"},
      {"<task command=\"a\"/><task command=\"b\"/>", "ag=- task=\"b\" id=- started=- subnode=-"},
      {"<a subnode=\"1\"><b subnode=\"2\"/><c/></a>", "ag=- task=- id=- started=- subnode=\"2\""},
      {"<shutdown/><stopRequestInfo/>", std::string(kEmpty) + " STOP SHUTDOWN"},
  });
}

// Only the four letters of true count, in any letter case. Blanks around them, 1, yes, an empty
// value or a prefix do not. stopRequestInfo never sets the shutdown flag itself.
TEST(ClientRequestXMLHandlerTest, ShuttingDownIsTheWordTrueInAnyLetterCase) {
  struct Case {
    const char* value;
    bool shuttingDown;
  } cases[] = {{"true", true},   {"TRUE", true},   {"tRuE", true},   {"1", false},
               {"yes", false},   {" true", false}, {"true ", false}, {"truex", false},
               {"", false},      {"tru", false}};
  TraceCapture quiet(0);
  for (const Case& c : cases) {
    ClientRequestXMLHandler handler;
    ASSERT_TRUE(parseLine(handler, std::string("<stopRequestInfo shuttingDown=\"") + c.value + "\"/>"));
    EXPECT_EQ(handler.isShuttingDown(), c.shuttingDown) << '"' << c.value << '"';
    EXPECT_FALSE(handler.isShutdown());
  }
}

// Items are appended at the end, so the list reads in the line's order. An attribute that an item
// lacks stays null instead of failing the item, even the name.
TEST(ClientRequestXMLHandlerTest, RequestInfoItemsKeepTheOrderOfTheLine) {
  expectFields({{"<startRequestInfo requestStartedID=\"r1\" ag=\"Epoch\">"
                 "<requestInfo name=\"FAMUUID\" value=\"f\"/>"
                 "<requestInfo value=\"no name\"/>"
                 "<requestInfo name=\"REPUUID\" op=\"NE\"/>"
                 "<requestInfo name=\"CONCAT\" value=\"c\" logOp=\"OR\"/>"
                 "</startRequestInfo>",
                 "ag=\"Epoch\" task=- id=- started=\"r1\" subnode=-"
                 " info(\"FAMUUID\",\"f\",-,-) info(-,\"no name\",-,-)"
                 " info(\"REPUUID\",-,\"NE\",-) info(\"CONCAT\",\"c\",-,\"OR\") START"}});
}

// The unknown entity stops the parse after the requestInfo, so everything set before it stays on
// the handler. The last attrGroup never replaces Epoch.
TEST(ClientRequestXMLHandlerTest, ALineThatFailsKeepsWhatCameBeforeTheError) {
  TraceCapture capture(0);
  ClientRequestXMLHandler handler;
  EXPECT_FALSE(parseLine(handler,
                         "<dataRequest id=\"7\"><attrGroup name=\"Epoch\"/><requestInfo name=\"n\"/>"
                         "<attrGroup name=\"&bogus;\"/></dataRequest>"));
  EXPECT_EQ(fields(handler), "ag=\"Epoch\" task=- id=\"7\" started=- subnode=- info(\"n\",-,-,-) DATA");
  // Written whatever the flags, in the handler's name.
  EXPECT_EQ(capture.texts(), (std::vector<std::string>{"Client request parse error found: Unrecognized entity: bogus\n"}));
  // The record names fatalError as the function that wrote it.
  EXPECT_EQ(capture.records[0].function, "ClientRequestXMLHandler::fatalError");
}

// Under TRC_FLOW, the constructor, startElement, endElement, fatalError, getAttrGroup and the
// destructor each write an Entry and an Exit. getId, getRequestInfoList and isDataRequest write
// nothing. The scope ends before the check so that the destructor's records are already captured.
TEST(ClientRequestXMLHandlerTest, FlowEventsOnlyForItsTracedOperations) {
  TraceCapture capture(TRC_FLOW);
  {
    ClientRequestXMLHandler handler;
    // The trailing <x has no end, which makes the parser call fatalError. Its message lands
    // between that call's Entry and Exit.
    parseLine(handler, "<dataRequest id=\"7\"/><x");
    handler.getAttrGroup();
    handler.getId();
    handler.getRequestInfoList();
    handler.isDataRequest();
  }
  std::vector<std::string> seen;
  for (const TraceRecord& r : capture.records) seen.push_back(r.function + ": " + r.text);
  EXPECT_EQ(seen, (std::vector<std::string>{
                      "ClientRequestXMLHandler::ClientRequestXMLHandler: Entry",
                      "ClientRequestXMLHandler::ClientRequestXMLHandler: Exit",
                      "ClientRequestXMLHandler::startElement: Entry",
                      "ClientRequestXMLHandler::startElement: Exit",
                      "ClientRequestXMLHandler::endElement: Entry",
                      "ClientRequestXMLHandler::endElement: Exit",
                      "ClientRequestXMLHandler::fatalError: Entry",
                      "ClientRequestXMLHandler::fatalError: Client request parse error found: Cannot find end of tag\n",
                      "ClientRequestXMLHandler::fatalError: Exit",
                      "ClientRequestXMLHandler::getAttrGroup: Entry",
                      "ClientRequestXMLHandler::getAttrGroup: Exit",
                      "ClientRequestXMLHandler::~ClientRequestXMLHandler: Entry",
                      "ClientRequestXMLHandler::~ClientRequestXMLHandler: Exit",
                  }));
}

// Under TRC_DETAIL, each case checks its detail lines in order, and all of them come from
// startElement. An absent name or value prints as (null), while an empty value prints as nothing.
// attrGroup, task and shutdown write no detail.
TEST(ClientRequestXMLHandlerTest, DetailRecordsOfEachElement) {
  struct Case {
    const char* line;
    std::vector<std::string> records;
  } cases[] = {
      {"<dataRequest id=\"7\" requestStartedID=\"r\"/>", {}},
      {"<dataRequest/>", {"id is null", "requestStartedID is null"}},
      {"<taskRequest id=\"t\"/>", {"received task request"}},
      {"<taskRequest/>", {"received task request", "id is null"}},
      {"<startRequestInfo requestStartedID=\"r\"/>", {"request started"}},
      {"<startRequestInfo/>", {"request started", "request started - requestStartedID is null"}},
      {"<stopRequestInfo/>", {"request stopped"}},
      {"<requestInfo name=\"N\" value=\"V\"/>", {"request filter info", "received requestInfo N, val V"}},
      {"<requestInfo/>",
       {"request filter info", "request filter info - name is null", "request filter info - value is null",
        "received requestInfo (null), val (null)"}},
      {"<requestInfo value=\"\"/>",
       {"request filter info", "request filter info - name is null", "received requestInfo (null), val "}},
      {"<attrGroup name=\"E\"/><task command=\"c\"/><shutdown/>", {}},
      {"<foo subnode=\"s\"/>", {"unknown element:<foo>"}},
  };
  for (const Case& c : cases) {
    // A new capture for each case keeps the records of earlier lines out of the comparison.
    TraceCapture capture(TRC_DETAIL);
    {
      ClientRequestXMLHandler handler;
      EXPECT_TRUE(parseLine(handler, c.line));
    }
    EXPECT_EQ(capture.texts(), c.records) << c.line;
    for (const TraceRecord& r : capture.records) EXPECT_EQ(r.function, "ClientRequestXMLHandler::startElement");
  }

  // With only TRC_ERROR, the same missing attributes and unknown element write nothing, so these
  // reports are detail records and not errors.
  TraceCapture errorsOnly(TRC_ERROR);
  ClientRequestXMLHandler handler;
  parseLine(handler, "<dataRequest/><requestInfo/><foo/>");
  EXPECT_TRUE(errorsOnly.records.empty());
}

// A handler that walked its list for each append would take minutes here.
TEST(ClientRequestXMLHandlerTest, AMillionRequestInfoItemsInLinearTime) {
  const int items = 1000000;
  std::string line = "<startRequestInfo requestStartedID=\"r\" ag=\"Epoch\">";
  for (int i = 0; i < items; ++i) line += "<requestInfo name=\"n" + std::to_string(i) + "\" value=\"v\"/>";
  line += "</startRequestInfo>";
  TraceCapture quiet(0);
  ClientRequestXMLHandler handler;
  double start = processCpuSeconds();
  ASSERT_TRUE(parseLine(handler, line));
  EXPECT_LT(processCpuSeconds() - start, 30.0);  // under the sanitizers, too
  int count = 0;
  const CPRequestInfo* last = nullptr;
  // Walking the whole list counts every item, and the last one appended, n999999, must sit at the
  // end.
  for (const CPRequestInfo* item = handler.getRequestInfoList(); item != nullptr; item = item->next, ++count) {
    last = item;
  }
  EXPECT_EQ(count, items);
  ASSERT_NE(last, nullptr);
  EXPECT_STREQ(last->name, "n999999");
}

}  // namespace
