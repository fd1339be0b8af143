// SPDX-License-Identifier: Apache-2.0
// Decoding what a provider sends, line by line, with the project's parser.
#include "provider_message.h"

#include <gtest/gtest.h>

namespace {

using Kind = ProviderMessage::Kind;
using Rows = std::vector<std::vector<std::string>>;

// The registration's own ver attribute goes to protocolVersion, while each attrGroup child keeps
// its own ver. The groups come in the order the line lists them, so Epoch_All, written first, is
// groups[0].
TEST(ProviderMessage, RegistrationListsGroupsInOrderWithVersions) {
  ProviderMessage message = decodeProviderMessage(
      "<cpciRegister ver=\"4\"><attrGroupList><attrGroup name=\"Epoch_All\" ver=\"1\"/>"
      "<attrGroup name=\"Epoch\" ver=\"2\"/></attrGroupList></cpciRegister>");
  EXPECT_EQ(message.kind, Kind::kRegistration);
  EXPECT_EQ(message.protocolVersion, "4");
  // ASSERT rather than EXPECT, because the index reads below would run past the end if fewer than
  // two groups came back.
  ASSERT_EQ(message.groups.size(), 2u);
  EXPECT_EQ(message.groups[0].name, "Epoch_All");
  EXPECT_EQ(message.groups[0].version, "1");
  EXPECT_EQ(message.groups[1].name, "Epoch");
  EXPECT_EQ(message.groups[1].version, "2");
  EXPECT_TRUE(message.parseError.empty());
}

// Each in element becomes one row and each a element one value in it, so this line gives two rows
// of three. The five named entities and the numeric reference &#10; turn into their characters.
// Empty v attributes stay as empty strings instead of being dropped, so column positions hold.
TEST(ProviderMessage, DataResponseRowsKeepEmptyValuesAndDecodeReferences) {
  ProviderMessage message = decodeProviderMessage(
      "<dataResponse id=\"12\"><attrGroup name=\"Packet_References\">"
      "<in><al><a v=\"a&amp;b\"/><a v=\"&lt;x&gt; &quot;q&quot; &apos;\"/><a v=\"l1&#10;l2\"/></al></in>"
      "<in><al><a v=\"\"/><a v=\"\"/><a v=\"2\"/></al></in>"
      "</attrGroup></dataResponse>");
  EXPECT_EQ(message.kind, Kind::kDataResponse);
  EXPECT_EQ(message.id, "12");
  EXPECT_EQ(message.group, "Packet_References");
  EXPECT_FALSE(message.isError);
  EXPECT_EQ(message.rows, (Rows{{"a&b", "<x> \"q\" '", "l1\nl2"}, {"", "", "2"}}));
}

// No in element at all gives zero rows, while an in with an empty al gives one row with zero
// values. A caller can thus tell a response without rows from one with an empty row.
TEST(ProviderMessage, EmptyRowsAndResponsesWithoutRowsStayApart) {
  EXPECT_TRUE(decodeProviderMessage("<dataResponse id=\"1\"><attrGroup name=\"E\"></attrGroup></dataResponse>")
                  .rows.empty());
  EXPECT_EQ(decodeProviderMessage("<dataResponse id=\"1\"><attrGroup name=\"E\"><in><al></al></in></attrGroup>"
                                  "</dataResponse>")
                .rows,
            (Rows{{}}));
}

// An error child with an rc attribute sets isError and resultCode and leaves rows empty, in a data
// response and in a pure event alike. The event also carries its subnode attribute.
TEST(ProviderMessage, ErrorsOfResponsesAndEvents) {
  ProviderMessage error =
      decodeProviderMessage("<dataResponse id=\"3\"><attrGroup name=\"Epoch\"><error rc=\"-9\"/></attrGroup></dataResponse>");
  EXPECT_EQ(error.kind, Kind::kDataResponse);
  EXPECT_TRUE(error.isError);
  EXPECT_EQ(error.resultCode, "-9");
  EXPECT_TRUE(error.rows.empty());

  ProviderMessage event = decodeProviderMessage(
      "<pureEvent subnode=\"node:7\"><attrGroup name=\"Disk\"><error rc=\"3\"/></attrGroup></pureEvent>");
  EXPECT_EQ(event.kind, Kind::kEvent);
  EXPECT_EQ(event.subnode, "node:7");
  EXPECT_EQ(event.group, "Disk");
  EXPECT_TRUE(event.isError);
  EXPECT_EQ(event.resultCode, "3");
}

// An event without a subnode attribute leaves subnode empty rather than failing. A taskResponse
// carries id and rc as attributes of the element itself, and rc is kept as text with its sign.
TEST(ProviderMessage, EventRowAndTaskResult) {
  ProviderMessage event =
      decodeProviderMessage("<pureEvent><attrGroup name=\"Disk\"><in><al><a v=\"full\"/></al></in></attrGroup></pureEvent>");
  EXPECT_EQ(event.kind, Kind::kEvent);
  EXPECT_TRUE(event.subnode.empty());
  EXPECT_EQ(event.rows, (Rows{{"full"}}));

  ProviderMessage task = decodeProviderMessage("<taskResponse id=\"5\" rc=\"-10\"/>");
  EXPECT_EQ(task.kind, Kind::kTaskResponse);
  EXPECT_EQ(task.id, "5");
  EXPECT_EQ(task.resultCode, "-10");
}

// A line cut off inside an attribute value still reports the kind and id read before the break,
// with parseError set. An element the decoder does not know is no parse error: it gives kUnknown
// and leaves parseError empty.
TEST(ProviderMessage, BrokenLinesKeepWhatCameBeforeTheError) {
  ProviderMessage cut = decodeProviderMessage("<dataResponse id=\"4\"><attrGroup name=\"Epoch\"><in><al><a v=\"x");
  EXPECT_EQ(cut.kind, Kind::kDataResponse);
  EXPECT_EQ(cut.id, "4");
  EXPECT_FALSE(cut.parseError.empty());

  ProviderMessage stranger = decodeProviderMessage("<hello/>");
  EXPECT_EQ(stranger.kind, Kind::kUnknown);
  EXPECT_TRUE(stranger.parseError.empty());
}

// resultCodeValue reports success by its return value. Empty text, trailing letters and a number
// beyond int's range all give false, so a caller must check it before using the code.
TEST(ProviderMessage, ResultCodeValue) {
  int code = 0;
  EXPECT_TRUE(resultCodeValue("-10", &code));
  EXPECT_EQ(code, -10);
  EXPECT_FALSE(resultCodeValue("", &code));
  EXPECT_FALSE(resultCodeValue("6x", &code));
  EXPECT_FALSE(resultCodeValue("99999999999", &code));
}

}  // namespace
