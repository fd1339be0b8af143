// SPDX-License-Identifier: Apache-2.0
// What the simulator prints for what it receives: tables, error meanings,
// registrations.
#include "message_report.h"

#include <gtest/gtest.h>

#include "cpci/cpci.h"
#include "latency_summary.h"
#include "result_codes.h"

namespace {

// With a widest of 0 nothing is cut; the short row {"dd"} is padded with empty values to three
// columns, and each column is as wide as its widest value, here 2 and 4.
TEST(MessageReport, TableNumbersColumnsAndRowsAndPadsRaggedRows) {
  EXPECT_EQ(formatTable({{"a", "bbbb", "c"}, {"dd"}}, 0),
            "     row | 1  | 2    | 3\n"
            "       1 | a  | bbbb | c\n"
            "       2 | dd |      | \n");
}

TEST(MessageReport, TableCutsWideValuesAndShowsControlCharacters) {
  // With 6 cells, "0123456789" keeps three characters and "..."; the tab shows as the two-cell
  // "\t", so "a\t" plus "..." also fills six.
  EXPECT_EQ(formatTable({{"0123456789", "a\tb\r\n\x01"}}, 6),
            "     row | 1      | 2\n"
            "       1 | 012... | a\\t...\n");
  // With no limit, every control character shows as its escape: \t, \r, \n and \x01.
  EXPECT_EQ(formatTable({{"a\tb\r\n\x01"}}, 0),
            "     row | 1\n"
            "       1 | a\\tb\\r\\n\\x01\n");
}

// Columns are as wide as their values show on a terminal, in cells: a
// wide character takes two, a combining mark none.
TEST(MessageReport, TableColumnsAreMeasuredInDisplayCells) {
  // Column 1 is 4 cells wide: 日本 takes 2+2 and fills it, e with its accent, t and é take 3 and get
  // one space, and "ab" gets two.
  EXPECT_EQ(formatTable({{"\xE6\x97\xA5\xE6\x9C\xAC", "x"}, {"e\xCC\x81t\xC3\xA9", "y"}, {"ab", "z"}}, 0),
            "     row | 1    | 2\n"
            "       1 | \xE6\x97\xA5\xE6\x9C\xAC | x\n"
            "       2 | e\xCC\x81t\xC3\xA9  | y\n"
            "       3 | ab   | z\n");
}

// A value wider than the column is cut between two characters, never inside
// one or inside an escape, and keeps the marks that combine with its last
// character; what cannot be shown as it is shows as an escape.
TEST(MessageReport, ValuesAreCutBetweenCharacters) {
  struct Case {
    std::string value;
    size_t widest;
    std::string shown;
  } cases[] = {
      {"\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9", 4, "\xC3\xA9..."},
      {"\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E", 6, "\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E"},
      {"\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9Ex", 6, "\xE6\x97\xA5..."},
      {"ae\xCC\x81" "bcdef", 6, "ae\xCC\x81" "b..."},
      {"ab\tcdef", 7, "ab\\t..."},
      {"ab\tcdef", 6, "ab..."},
      {"a\xFF\xE6\x97", 0, "a\\xff\\xe6\\x97"},
      {"a\xE2\x80\xAE" "b", 0, "a\\u202eb"},
      {"\xC2\x85", 0, "\\x85"},
  };
  // The worked cases: five é in 4 cells keep one and "..."; 日本語 fills exactly 6 and stays whole;
  // with an x added it is 7, and only 日 fits before "...". "ab\tcdef" in 7 keeps the whole "\t";
  // in 6 the escape would reach cell 4, so it is left out. Bytes that are not UTF-8, U+202E and
  // U+0085 show as escapes.
  for (const Case& c : cases) {
    EXPECT_EQ(formatTable({{c.value}}, c.widest), "     row | 1\n       1 | " + c.shown + "\n")
        << testing::PrintToString(c.value);
  }
}

TEST(MessageReport, AnswersSayWhatErrorCodesMean) {
  ProviderMessage error;
  error.kind = ProviderMessage::Kind::kDataResponse;
  error.id = "3";
  error.group = "Epoch";
  error.isError = true;
  error.resultCode = "6";
  // The same code reads differently depending on whose meanings apply. An unknown code says so,
  // and an empty one is reported as not a number under either.
  EXPECT_EQ(describeAnswer(error, "", CodeMeanings::kCollector),
            "<- data response id=3 group=Epoch: error rc=6 (" + resultCodeMeaning(6, CodeMeanings::kCollector) + ")");
  EXPECT_EQ(describeAnswer(error, "", CodeMeanings::kProvider),
            "<- data response id=3 group=Epoch: error rc=6 (provider-defined)");
  error.resultCode = "42";
  EXPECT_EQ(describeAnswer(error, "", CodeMeanings::kCollector),
            "<- data response id=3 group=Epoch: error rc=42 (no known meaning)");
  error.resultCode = "";
  EXPECT_EQ(describeAnswer(error, "", CodeMeanings::kProvider), "<- data response id=3 group=Epoch: error rc= (not a number)");
}

TEST(MessageReport, EveryCollectorAndLibraryCodeHasAMeaning) {
  // Collector codes 1 to 6 and library codes each have a text; -9 is the library's own text with a
  // "library: " prefix, while 0 and -3 have none.
  for (int code : {1, 2, 3, 4, 5, 6, -1, -2, -4, -5, -8, -9, -10, -11}) {
    EXPECT_NE(resultCodeMeaning(code, CodeMeanings::kCollector), "no known meaning") << code;
  }
  EXPECT_EQ(resultCodeMeaning(-9, CodeMeanings::kCollector), std::string("library: ") + cp_ResultText(-9));
  EXPECT_EQ(resultCodeMeaning(0, CodeMeanings::kCollector), "no known meaning");
  EXPECT_EQ(resultCodeMeaning(-3, CodeMeanings::kCollector), "no known meaning");
}

// Only a provider that registered the collector's groups is taken for the
// collector; another provider's codes are its own.
TEST(MessageReport, TheCollectorsMeaningsHoldForTheCollectorAlone) {
  struct Case {
    std::vector<std::string> names;
    CodeMeanings meanings;
  } cases[] = {
      {{"Epoch_All", "Epoch", "Packet_References"}, CodeMeanings::kCollector},
      {{"Packet_References", "Epoch_All", "Epoch"}, CodeMeanings::kCollector},
      {{"Example_Status"}, CodeMeanings::kProvider},
      {{"Epoch", "Epoch_All"}, CodeMeanings::kProvider},
      {{"Epoch", "Epoch_All", "Packet_References", "Disk"}, CodeMeanings::kProvider},
      {{}, CodeMeanings::kProvider},
  };
  // Only the three collector groups, in any order, give kCollector; a subset, an extra group or no
  // groups give kProvider.
  for (const Case& c : cases) {
    std::vector<RegisteredGroup> groups;
    for (const std::string& name : c.names) groups.push_back(RegisteredGroup{name, "1"});
    EXPECT_EQ(codeMeaningsOf(groups), c.meanings) << testing::PrintToString(c.names);
  }
  // Under kProvider every code, even 42, reads "provider-defined".
  for (int code : {1, 5, -4, 42}) EXPECT_EQ(resultCodeMeaning(code, CodeMeanings::kProvider), "provider-defined");
}

// Events give group, subnode and row count, and task responses give id and rc. A line that did not
// parse is escaped (\r shows as \\r), with the parse error after it.
TEST(MessageReport, OtherAnswers) {
  ProviderMessage event;
  event.kind = ProviderMessage::Kind::kEvent;
  event.group = "Disk";
  event.subnode = "n1";
  event.rows = {{"x"}};
  EXPECT_EQ(describeAnswer(event, "", CodeMeanings::kProvider), "<- event group=Disk subnode=n1: 1 row");

  ProviderMessage task;
  task.kind = ProviderMessage::Kind::kTaskResponse;
  task.id = "5";
  task.resultCode = "0";
  EXPECT_EQ(describeAnswer(task, "", CodeMeanings::kProvider), "<- task response id=5 rc=0");

  ProviderMessage unknown;
  unknown.parseError = "no end tag";
  EXPECT_EQ(describeAnswer(unknown, "<x>\r", CodeMeanings::kProvider), "<- unrecognised line: <x>\\r [parse error: no end tag]");
}

TEST(MessageReport, RegistrationAlignsGroupNames) {
  ProviderMessage registration;
  registration.kind = ProviderMessage::Kind::kRegistration;
  registration.protocolVersion = "4";
  registration.groups = {{"Epoch_All", "1"}, {"Epoch", "12"}};
  // Names are padded to the longest, Epoch_All at 9, plus two spaces.
  EXPECT_EQ(describeRegistration(registration),
            "<- registration, protocol version 4, 2 groups:\n"
            "     Epoch_All  version 1\n"
            "     Epoch      version 12\n");
}

TEST(LatencySummary, MinimumMedianMaximum) {
  struct Case {
    std::vector<double> samples;
    double minimum, median, maximum;
  };
  // Samples need not be sorted, and an empty list gives zeros; with an even count the median is
  // the mean of the middle two, (4+6)/2 = 5.
  const Case cases[] = {
      {{}, 0, 0, 0},
      {{5}, 5, 5, 5},
      {{9, 1, 4}, 1, 4, 9},
      {{8, 2, 6, 4}, 2, 5, 8},
  };
  for (const Case& c : cases) {
    LatencySummary summary = summarizeLatencies(c.samples);
    EXPECT_DOUBLE_EQ(summary.minimum, c.minimum);
    EXPECT_DOUBLE_EQ(summary.median, c.median);
    EXPECT_DOUBLE_EQ(summary.maximum, c.maximum);
  }
}

}  // namespace
