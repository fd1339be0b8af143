// SPDX-License-Identifier: Apache-2.0
// What the simulator prints for what it receives: tables, error meanings,
// registrations.
#include "message_report.h"

#include <gtest/gtest.h>

#include "latency_summary.h"
#include "result_codes.h"

namespace {

TEST(MessageReport, TableNumbersColumnsAndRowsAndPadsRaggedRows) {
  EXPECT_EQ(formatTable({{"a", "bbbb", "c"}, {"dd"}}, 0),
            "     row | 1  | 2    | 3\n"
            "       1 | a  | bbbb | c\n"
            "       2 | dd |      | \n");
}

TEST(MessageReport, TableCutsWideValuesAndShowsControlCharacters) {
  EXPECT_EQ(formatTable({{"0123456789", "a\tb\r\n\x01"}}, 6),
            "     row | 1      | 2\n"
            "       1 | 012... | a\\t...\n");
  EXPECT_EQ(formatTable({{"a\tb\r\n\x01"}}, 0),
            "     row | 1\n"
            "       1 | a\\tb\\r\\n\\x01\n");
}

TEST(MessageReport, AnswersSayWhatErrorCodesMean) {
  ProviderMessage error;
  error.kind = ProviderMessage::Kind::kDataResponse;
  error.id = "3";
  error.group = "Epoch";
  error.isError = true;
  error.resultCode = "6";
  EXPECT_EQ(describeAnswer(error, ""),
            std::string("<- data response id=3 group=Epoch: error rc=6 (") + resultCodeMeaning(6) + ")");
  error.resultCode = "42";
  EXPECT_EQ(describeAnswer(error, ""), "<- data response id=3 group=Epoch: error rc=42 (no known meaning)");
  error.resultCode = "";
  EXPECT_EQ(describeAnswer(error, ""), "<- data response id=3 group=Epoch: error rc= (not a number)");
}

TEST(MessageReport, EveryCollectorAndLibraryCodeHasAMeaning) {
  for (int code : {1, 2, 3, 4, 5, 6, -1, -2, -4, -5, -8, -9, -10}) {
    EXPECT_STRNE(resultCodeMeaning(code), "no known meaning") << code;
  }
  EXPECT_STREQ(resultCodeMeaning(0), "no known meaning");
  EXPECT_STREQ(resultCodeMeaning(-3), "no known meaning");
}

TEST(MessageReport, OtherAnswers) {
  ProviderMessage event;
  event.kind = ProviderMessage::Kind::kEvent;
  event.group = "Disk";
  event.subnode = "n1";
  event.rows = {{"x"}};
  EXPECT_EQ(describeAnswer(event, ""), "<- event group=Disk subnode=n1: 1 row");

  ProviderMessage task;
  task.kind = ProviderMessage::Kind::kTaskResponse;
  task.id = "5";
  task.resultCode = "0";
  EXPECT_EQ(describeAnswer(task, ""), "<- task response id=5 rc=0");

  ProviderMessage unknown;
  unknown.parseError = "no end tag";
  EXPECT_EQ(describeAnswer(unknown, "<x>\r"), "<- unrecognised line: <x>\\r [parse error: no end tag]");
}

TEST(MessageReport, RegistrationAlignsGroupNames) {
  ProviderMessage registration;
  registration.kind = ProviderMessage::Kind::kRegistration;
  registration.protocolVersion = "4";
  registration.groups = {{"Epoch_All", "1"}, {"Epoch", "12"}};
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
