// SPDX-License-Identifier: Apache-2.0
#include "xml/xml_parser.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "foundation/string_map.h"
#include "support/cpu_clock.h"
#include "xml/xml_handler.h"

using namespace cpci;

namespace {

// Writes every call it receives as one line: "start a {k=v,...}", "end a",
// "text t", "error message". Attributes are sorted by name.
class RecordingHandler : public XMLHandler {
 public:
  // Copies each attribute out of the map and sorts the pairs, so the recorded line does not depend
  // on the map's iteration order; each value is read back as a C string.
  void startElement(const char* name, const StringMap& attributes) override {
    std::vector<std::pair<std::string, std::string>> pairs;
    for (StringMapIterator it = attributes.iterator(); it.hasNext();) {
      // next() comes before key() and value(), so the iterator starts before the first entry.
      it.next();
      pairs.emplace_back(it.key(), static_cast<const char*>(it.value()));
    }
    std::sort(pairs.begin(), pairs.end());
    std::string call = std::string("start ") + name;
    if (!pairs.empty()) {
      call += " {";
      // Pairs are joined by commas with no blanks: x=1 and y=2 give "{x=1,y=2}". A name that
      // begins with a tab sorts before letters, which is why "\ty=2" comes first in one expected
      // line.
      for (size_t i = 0; i < pairs.size(); ++i) call += (i ? "," : "") + pairs[i].first + "=" + pairs[i].second;
      call += "}";
    }
    calls.push_back(call);
  }
  void endElement(const char* name) override { calls.push_back(std::string("end ") + name); }
  void characters(const char* text) override { calls.push_back(std::string("text ") + text); }
  void fatalError(const char* message) override { calls.push_back(std::string("error ") + message); }

  // Every callback appends here in order of arrival; the tests compare the whole vector, so an
  // extra or a missing call fails them.
  std::vector<std::string> calls;
};

using Calls = std::vector<std::string>;

// Parses a writable copy of `text`.
bool parseCopy(XMLParser& parser, const std::string& text) {
  // parse() takes a writable buffer, which the decoding cases show may be rewritten in place; the
  // caller's string itself is never handed over.
  std::vector<char> buffer(text.begin(), text.end());
  buffer.push_back('\0');
  return parser.parse(buffer.data());
}

// One input with the expected return value and the exact sequence of handler calls.
struct ParseCase {
  const char* text;
  bool result;
  Calls calls;
};

// A new handler and parser for each case keeps one case's calls and state out of the next; the
// input is streamed with each expectation so that a failure names its case.
void runCases(const std::vector<ParseCase>& cases) {
  for (const ParseCase& c : cases) {
    RecordingHandler handler;
    XMLParser parser(&handler);
    EXPECT_EQ(parseCopy(parser, c.text), c.result) << c.text;
    EXPECT_EQ(handler.calls, c.calls) << c.text;
  }
}

TEST(XMLParserTest, ReportsCallsInDocumentOrder) {
  // Text outside every element is dropped without error, even after the root. Whitespace inside an
  // element is passed on unchanged. Comments and "<?...?>" declarations are skipped. A tab does
  // not end a name ("a\tb"), "<!x>" is an ordinary element, and an empty name still gets "start "
  // with a trailing blank.
  runCases({
      {"", true, {}},
      {"no tags & no references", true, {}},
      {"<a>hello</a>tail never delivered", true, {"start a", "text hello", "end a"}},
      {"<a><b>x</b><c/></a>", true, {"start a", "start b", "text x", "end b", "start c", "end c", "end a"}},
      {"<a> two\nlines </a>", true, {"start a", "text  two\nlines ", "end a"}},
      {"<a>&lt;b&gt; &amp; &quot;&apos;</a>", true, {"start a", "text <b> & \"'", "end a"}},
      {"<a/><b /><c x=\"1\"/><d x=\"1\" />", true,
       {"start a", "end a", "start b", "end b", "start c {x=1}", "end c", "start d {x=1}", "end d"}},
      {"<!-- <b> --><?xml version=\"1.0\"?><a/>", true, {"start a", "end a"}},
      {"<!--x--><!-->--><a/>", true, {"start a", "end a"}},
      {"<></>", true, {"start ", "end "}},
      {"<!x></!x>", true, {"start !x", "end !x"}},
      {"<a\tb></a\tb>", true, {"start a\tb", "end a\tb"}},
      {"<  >< / >", false, {"start ", "error Incorrect end of tag found"}},
  });
}

TEST(XMLParserTest, AttributeNamesAndValues) {
  // Values may hold "<", ">", "/" and "=" and are decoded. No blank is needed between attributes,
  // and a repeated name keeps its last value. Only "=" ends a name, so "x " and "\ty" are names as
  // written, and an empty name is accepted.
  runCases({
      {"<a x=\"<>/=&amp;&#65;\"/>", true, {"start a {x=<>/=&A}", "end a"}},
      {"<a x=\"1\"y=\"2\"></a>", true, {"start a {x=1,y=2}", "end a"}},
      {"<a x=\"1\" x=\"2\"/>", true, {"start a {x=2}", "end a"}},
      {"<a x =\"1\"/>", true, {"start a {x =1}", "end a"}},
      {"<a x=\"1\"\ty=\"2\"/>", true, {"start a {\ty=2,x=1}", "end a"}},
      {"<a   x=\"\"   >", false, {"start a {x=}", "error Missing end tag for element: a"}},
      {"<a =\"v\"/>", true, {"start a {=v}", "end a"}},
  });
}

TEST(XMLParserTest, EveryErrorStopsTheParseAfterTheCallsBeforeIt) {
  // Each case ends with exactly one error call after whatever callbacks came before it, and
  // parse() returns false. End names are compared case by case, and any blank after an end name
  // counts as attributes. A bad reference in text fails before any text call; an entity name runs
  // to the next ";", blanks included.
  runCases({
      {"<a>x<!-- open", false, {"start a", "text x", "error Unfinished comment found"}},
      {"<?xml version", false, {"error Unfinished declaration found"}},
      {"<a", false, {"error Cannot find end of tag"}},
      {"text<", false, {"text text", "error Cannot find end of tag"}},
      {"<a/ >", false, {"error Incorrect end of tag"}},
      {"<a/", false, {"error Incorrect end of tag"}},
      {"<a/></a>", false, {"start a", "end a", "error Unbalanced end tag found:"}},
      {"<a><b></a>", false, {"start a", "start b", "error Mismatched end tag found: a != b"}},
      {"<a></A>", false, {"start a", "error Mismatched end tag found: A != a"}},
      {"<a></a >", false, {"start a", "error Element ending tags cannot have attributes"}},
      {"<a></a", false, {"start a", "error Element ending tags cannot have attributes"}},
      {"<a></ a>", false, {"start a", "error Element ending tags cannot have attributes"}},
      {"<a ", false, {"error Cannot find end of tag or start of attribute"}},
      {"<a x=\"1\"", false, {"error Cannot find end of tag or start of attribute"}},
      {"<a x=\"1\" / >", false, {"error Incorrect end of tag found"}},
      {"<a x>", false, {"error Cannot find start of attribute value"}},
      {"<a x= \"1\">", false, {"error Attribute value does not start with quote"}},
      {"<a x='1'>", false, {"error Attribute value does not start with quote"}},
      {"<a x=", false, {"error Attribute value does not start with quote"}},
      {"<a x=\"1>", false, {"error Cannot find end of attribute value"}},
      {"<a><b></b>", false, {"start a", "start b", "end b", "error Missing end tag for element: a"}},
      {"<a><b>trailing", false, {"start a", "start b", "error Missing end tag for element: b"}},
      {"<a>&;</a>", false, {"start a", "error Entity name cannot be empty"}},
      {"<a x=\"&;\"/>", false, {"error Entity name cannot be empty"}},
      {"<a>&bogus;</a>", false, {"start a", "error Unrecognized entity: bogus"}},
      {"<a y=\"&#;\"/>", false, {"error Unrecognized entity: #"}},
      {"<a>&amp &lt;</a>", false, {"start a", "error Unrecognized entity: amp &lt"}},
  });
}

TEST(XMLParserTest, BadReferenceInTextFailsEvenForAHandlerThatIgnoresText) {
  // The base XMLHandler is used as is: text is still decoded whenever some handler is present, so
  // the bad reference fails the parse.
  XMLHandler ignoresEverything;
  XMLParser parser(&ignoresEverything);
  EXPECT_FALSE(parseCopy(parser, "<a>&nope;</a>"));
  EXPECT_TRUE(parseCopy(parser, "<a>&lt;</a>"));
}

TEST(XMLParserTest, WithoutHandlerOnlyTheResultTells) {
  // With no handler, the nesting, attribute references and unclosed elements are still checked,
  // and only the return value shows the outcome.
  XMLParser parser(nullptr);
  EXPECT_TRUE(parseCopy(parser, "<a x=\"&amp;\"><b/></a>"));
  EXPECT_FALSE(parseCopy(parser, "<a></b>"));
  EXPECT_FALSE(parseCopy(parser, "<a x=\"&nope;\"/>"));
  EXPECT_FALSE(parseCopy(parser, "<a>"));
  // Text between tags is handed to nobody, so it is not decoded either.
  EXPECT_TRUE(parseCopy(parser, "<a>&nope;</a>"));
  // A null input fails instead of being read.
  EXPECT_FALSE(parser.parse(nullptr));
}

TEST(XMLParserTest, EachParseStartsWithNoOpenElementsOrAttributes) {
  // The first parse fails with "a" open and attributes collected. The second shows that no "a" is
  // still open, and the third shows that none of x or y carries over to "c".
  RecordingHandler handler;
  XMLParser parser(&handler);
  EXPECT_FALSE(parseCopy(parser, "<a x=\"1\"><b y=\"2\" /"));
  EXPECT_FALSE(parseCopy(parser, "</a>"));
  EXPECT_TRUE(parseCopy(parser, "<c z=\"3\"/>"));
  EXPECT_EQ(handler.calls, (Calls{"start a {x=1}", "error Incorrect end of tag found",
                                  "error Unbalanced end tag found:", "start c {z=3}", "end c"}));
}

TEST(XMLParserTest, DeepNestingGrowsTheElementStack) {
  std::string text;
  // 35 open elements, then 35 matching ends, for 70 calls in all. calls[34] is the last start and
  // calls[35] its end.
  for (int i = 0; i < 35; ++i) text += "<e" + std::to_string(i) + ">";
  for (int i = 34; i >= 0; --i) text += "</e" + std::to_string(i) + ">";
  RecordingHandler handler;
  XMLParser parser(&handler);
  ASSERT_TRUE(parseCopy(parser, text));
  ASSERT_EQ(handler.calls.size(), 70u);
  EXPECT_EQ(handler.calls[34], "start e34");
  EXPECT_EQ(handler.calls[35], "end e34");
  EXPECT_EQ(handler.calls.back(), "end e0");

  handler.calls.clear();
  // Cutting 5 characters removes exactly "</e0>", so only the outermost element is left open.
  EXPECT_FALSE(parseCopy(parser, text.substr(0, text.size() - 5)));
  EXPECT_EQ(handler.calls.back(), "error Missing end tag for element: e0");
}

TEST(XMLParserTest, ATagAfterOneWithManyAttributesSeesOnlyItsOwn) {
  std::string text = "<big";
  // "big" already uses the name a7, so "small" must report its own value "mine", not "v".
  for (int i = 0; i < 200; ++i) text += " a" + std::to_string(i) + "=\"v\"";
  text += "/><small a7=\"mine\"/>";
  RecordingHandler handler;
  XMLParser parser(&handler);
  ASSERT_TRUE(parseCopy(parser, text));
  EXPECT_EQ(handler.calls.back(), "end small");
  EXPECT_EQ(handler.calls[handler.calls.size() - 2], "start small {a7=mine}");
}

TEST(XMLParserTest, DecodesEntitiesAndNumericReferences) {
  struct Case {
    const char* text;
    const char* decoded;
  } cases[] = {
      {"&lt;&gt;&amp;&quot;&apos;", "<>&\"'"},
      {"&amp;lt;", "&lt;"},
      {"&#x41;", "A"},
      {"&#65;", "A"},
      {"&#321;", "A"},
      {"&#x141;", "A"},
      {"x&#x4a;&#x4A;y", "xJJy"},
      {"&#-191;", "A"},
      {"&# 65;", "A"},
      {"&#x0x41;", "A"},
      {"&#65abc;", "A"},
      {"&#99999999999999999999999999999999999999999999999999999991;", "\xF7"},
      {"a & b", "a & b"},
      {"a && b", "a && b"},
      {"&&&", "&&&"},
      {"no references", "no references"},
  };
  for (const Case& c : cases) {
    RecordingHandler handler;
    // The buffer holds the terminator too, because decoding works in place on a C string.
    std::vector<char> buffer(c.text, c.text + std::char_traits<char>::length(c.text) + 1);
    EXPECT_TRUE(XMLParser::decodeEntities(&handler, buffer.data())) << c.text;
    EXPECT_STREQ(buffer.data(), c.decoded) << c.text;
    // A successful decode makes no handler call.
    EXPECT_TRUE(handler.calls.empty()) << c.text;
  }
}

TEST(XMLParserTest, ReferenceToZeroPutsANulByteAndDecodingGoesOn) {
  struct Case {
    const char* text;
    bool ok;
    std::string bytes;
  } cases[] = {
      {"a&#0;b&lt;", true, std::string("a\0b<", 4)},
      {"&#X41;z", true, std::string("\0z", 2)},
      {"&#x;&#;", false, std::string("\0&#;", 4)},
  };
  for (const Case& c : cases) {
    std::vector<char> buffer(c.text, c.text + std::char_traits<char>::length(c.text) + 1);
    EXPECT_EQ(XMLParser::decodeEntities(nullptr, buffer.data()), c.ok) << c.text;
    // The comparison uses an explicit length because the expected bytes contain a NUL. The next
    // check confirms that the decoded text ends exactly there.
    EXPECT_EQ(std::string(buffer.data(), c.bytes.size()), c.bytes) << c.text;
    EXPECT_EQ(buffer[c.bytes.size()], '\0') << c.text;
  }
}

TEST(XMLParserTest, FailedDecodingLeavesTheTextPartlyDecoded) {
  RecordingHandler handler;
  // Decoding stops at the first bad reference. What came before it is already rewritten, and the
  // rest, the bad reference included, stays as written. The error names the entity without "&" and
  // ";".
  char text[] = "&lt;x&bad;&gt;";
  EXPECT_FALSE(XMLParser::decodeEntities(&handler, text));
  EXPECT_STREQ(text, "<x&bad;&gt;");
  EXPECT_EQ(handler.calls, (Calls{"error Unrecognized entity: bad"}));

  char afterZero[] = "&#0;&bad;";
  // A NUL written earlier does not hide a later bad reference.
  EXPECT_FALSE(XMLParser::decodeEntities(nullptr, afterZero));
}

// A quadratic decoder or parser would take minutes on these lines.
TEST(XMLParserTest, LargeLinesParseInLinearTime) {
  // 2 Mi copies of "&amp;" make 10 MiB of references. Bare ampersands of the same length, and one
  // tag with 100,000 attributes followed by 100,000 small tags, are the other lines.
  const size_t repeats = 2 * 1024 * 1024;
  std::string references;
  references.reserve(repeats * 5);
  for (size_t i = 0; i < repeats; ++i) references += "&amp;";
  std::string ampersands(repeats * 5, '&');
  std::string attributes = "<big";
  for (int i = 0; i < 100000; ++i) attributes += " a" + std::to_string(i) + "=\"v\"";
  attributes += "/>";
  for (int i = 0; i < 100000; ++i) attributes += "<s a=\"v\"/>";

  const std::string lines[] = {"<a>" + references + "</a>", "<a x=\"" + references + "\"/>",
                               "<a>" + ampersands + "</a>", attributes};
  for (const std::string& line : lines) {
    // A real handler, so the text of the first and third lines is decoded as well as parsed.
    XMLHandler handler;
    XMLParser parser(&handler);
    double start = processCpuSeconds();
    EXPECT_TRUE(parseCopy(parser, line));
    // The bound is five seconds of process CPU time; the message shows only the first 20
    // characters of the line.
    EXPECT_LT(processCpuSeconds() - start, 5.0) << line.substr(0, 20);
  }

  std::vector<char> buffer(references.begin(), references.end());
  buffer.push_back('\0');
  ASSERT_TRUE(XMLParser::decodeEntities(nullptr, buffer.data()));
  // Each "&amp;" shrinks to one "&", so the decoded length is a fifth of the input.
  EXPECT_EQ(std::string(buffer.data()), std::string(repeats, '&'));
}

// The attribute names of a tag are the agent's choice. 32,768 names that
// share one djb2 hash ("AB" and "B!" hash alike) must cost about what as
// many ordinary names of the same length cost, not the square of their
// number. Each figure is the best of three parses.
TEST(XMLParserTest, AttributeNamesChosenToCollideCostNoMoreThanOthers) {
  auto tagWithNames = [](const char* one, const char* other) {
    std::string tag = "<t";
    for (int i = 0; i < (1 << 15); ++i) {
      tag += ' ';
      // The 15 bits of i choose one of two pieces for each of the 15 slots. That makes 32,768
      // distinct names, each 30 characters long, built from the same pieces in both runs.
      for (int b = 0; b < 15; ++b) tag += (i >> b) & 1 ? other : one;
      tag += "=\"v\"";
    }
    return tag + "/>";
  };
  auto bestSeconds = [](const std::string& line) {
    double best = 1e9;
    for (int run = 0; run < 3; ++run) {
      XMLHandler handler;
      XMLParser parser(&handler);
      double start = processCpuSeconds();
      EXPECT_TRUE(parseCopy(parser, line));
      best = std::min(best, processCpuSeconds() - start);
    }
    return best;
  };
  double ordinary = bestSeconds(tagWithNames("AB", "Bx"));
  double colliding = bestSeconds(tagWithNames("AB", "B!"));
  // The colliding run may cost up to four times the ordinary one, plus 50 ms of slack for timer
  // noise on short runs.
  EXPECT_LT(colliding, 4 * ordinary + 0.05) << "ordinary names " << ordinary << " s";
}

}  // namespace
