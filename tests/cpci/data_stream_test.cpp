// SPDX-License-Identifier: Apache-2.0
// Streamed data responses: the same bytes as the buffered calls for the
// same rows, pieces sent while the stream is fed, and what an abandoned or
// refused stream leaves behind.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "library_fixture.h"
#include "packet_cache_maker.h"
#include "support/cache_text_rows.h"
#include "support/temp_folder.h"

using namespace cpci;

namespace {

const std::vector<int> kEpochWidths = {256, 256, 12, 5, 5, 5, 50, 50, 50};
const std::vector<int> kPacketWidths = {1023, 1023, 5, 32, 256, 12, 64, 50, 50, 50, 1023, 256};

// A layout and the values that each row ends with.
struct Layout {
  const char* name;
  std::vector<int> widths;
  std::vector<const char*> trailing;

  CPCacheLayout layout() const {
    return CPCacheLayout{static_cast<int>(widths.size()), widths.data(), trailing.data(),
                         static_cast<int>(trailing.size()), nullptr, nullptr};
  }
};

const Layout kLayouts[] = {
    {"Epoch", kEpochWidths, {}},
    {"Packet_References", kPacketWidths, {"1"}},
    // Two columns, one that keeps nothing, and a trailing value to escape.
    {"narrow", {0, 3}, {"<&>", ""}},
};

class DataStreamTest : public LibraryTest {
 protected:
  void SetUp() override {
    LibraryTest::SetUp();
    startServing();
  }

  void open(const char* id, const char* groupName = "Packet_References") {
    ASSERT_EQ(cpci::openRequestId(id, group(groupName)), cpci::OpenedId::kOpened);
  }

  // Runs `write` while `read` takes what the agent receives, on a thread of
  // its own: a response larger than the socket's buffers holds the writer
  // until the agent reads. A fatal failure in `write` ends `write` alone,
  // so the reader is always joined.
  void whileTheAgentReads(const std::function<void()>& read, const std::function<void()>& write) {
    std::thread reader(read);
    write();
    reader.join();
  }

  // The line the library writes while `write` runs.
  std::string lineWrittenBy(const std::function<void()>& write) {
    std::string line;
    bool received = false;
    whileTheAgentReads([&] { received = agent.readLine(&line, 60000); }, write);
    return received ? line : "";
  }

  // The buffered response: each row of the text, split the plain way, set
  // with cp_SetAttributeValues, then cp_SendData.
  std::string buffered(const std::string& text, const Layout& layout) {
    open("b");
    return lineWrittenBy([&] {
      EXPECT_EQ(setBufferedRows(cacheTextRows(text, layout.widths), layout.trailing, "b"), 0);
      EXPECT_EQ(cp_SendData("b"), 0);
    });
  }

  // The streamed response, the text handed over in blocks of `block` bytes
  // (or as much as the stream has room for).
  std::string streamed(const std::string& text, const Layout& layout, size_t block) {
    open("b");
    return lineWrittenBy([&] {
      CPCacheLayout cacheLayout = layout.layout();
      CPDataStream* stream = nullptr;
      ASSERT_EQ(cp_BeginDataResponse("b", &cacheLayout, static_cast<long long>(text.size()), &stream), 0);
      for (size_t at = 0; at < text.size();) {
        size_t room = 0;
        char* space = cp_CacheTextSpace(stream, &room);
        ASSERT_NE(space, nullptr);
        size_t length = std::min({room, block, text.size() - at});
        std::memcpy(space, text.data() + at, length);
        ASSERT_EQ(cp_StreamCacheText(stream, length), 0);
        at += length;
      }
      ASSERT_EQ(cp_EndDataResponse(stream), 0);
    });
  }

  void expectStreamedAsBuffered(const std::string& text, const std::vector<size_t>& blocks) {
    for (const Layout& layout : kLayouts) {
      std::string expected = buffered(text, layout);
      ASSERT_FALSE(expected.empty());
      for (size_t block : blocks) {
        std::string actual = streamed(text, layout, block);
        ASSERT_EQ(actual.size(), expected.size()) << layout.name << ", blocks of " << block;
        EXPECT_TRUE(actual == expected) << layout.name << ", blocks of " << block << ": first difference at "
                                        << std::mismatch(actual.begin(), actual.end(), expected.begin()).first -
                                               actual.begin();
      }
    }
  }
};

TEST_F(DataStreamTest, CacheTextGoesOutAsTheBufferedCallsWouldSendIt) {
  // Blocks that cut the text anywhere: in a line, a field, a long line's
  // piece, and right after a line feed.
  expectStreamedAsBuffered(cacheTextEdgeCases(), {1, 2, 15, 16, 17, 4095, 4096, 4097, 1 << 20});
}

// The benchmark's row shapes, a few megabytes of each, cross many blocks
// and pieces; their responses outgrow the socket's buffers.
TEST_F(DataStreamTest, TheBenchmarkShapesGoOutAsBuffered) {
  TempFolder folder;
  for (RowShape shape : {RowShape::kLong, RowShape::kShort}) {
    long rows = 0;
    ASSERT_GT(writePacketReferencesCache(folder.file("cache"), shape, 6 << 20, &rows), 0);
    std::string text = folder.read("cache");
    for (const Layout& layout : kLayouts) {
      std::string expected = buffered(text, layout);
      std::string actual = streamed(text, layout, 1 << 20);
      ASSERT_EQ(actual.size(), expected.size()) << layout.name;
      EXPECT_TRUE(actual == expected) << layout.name;
    }
  }
}

TEST_F(DataStreamTest, RowsGoOutAsTheBufferedCallsWouldSendThem) {
  const char* first[] = {"a<b", nullptr, "", "line\nfeed"};
  const char* second[] = {"x"};
  open("s", "Epoch");
  std::string expected = "<dataResponse id=\"s\"><attrGroup name=\"Epoch\">"
                         "<in><al><a v=\"a&lt;b\"/><a v=\"\"/><a v=\"\"/><a v=\"line&#10;feed\"/></al></in>"
                         "<in><al><a v=\"x\"/></al></in></attrGroup></dataResponse>";
  // Rows set before the stream begins come first.
  ASSERT_EQ(cp_SetAttributeValues(first, 4, "s"), 0);
  CPDataStream* stream = nullptr;
  ASSERT_EQ(cp_BeginDataResponse("s", nullptr, 0, &stream), 0);
  size_t room = 1;
  EXPECT_EQ(cp_CacheTextSpace(stream, &room), nullptr) << "a stream without a layout takes no text";
  EXPECT_EQ(room, 0u);
  ASSERT_EQ(cp_StreamAttributeValues(stream, second, 1), 0);
  ASSERT_EQ(cp_EndDataResponse(stream), 0);
  EXPECT_EQ(sentLine(), expected);
}

// Pieces go out while the stream is fed, so the response is never held
// whole: the agent has bytes before the end, and the id's buffer stays a
// piece's size.
TEST_F(DataStreamTest, PiecesGoOutWhileTheStreamIsFed) {
  open("p");
  int32_t largest = 0;
  std::string received = lineWrittenBy([&] {
    CPCacheLayout layout = kLayouts[1].layout();
    CPDataStream* stream = nullptr;
    ASSERT_EQ(cp_BeginDataResponse("p", &layout, 64 << 20, &stream), 0);
    std::string line =
        "/pkt/01/0000000001;/idx/01/0000000001;00042;" + std::string(32, 'f') + ";eth0;1;ab;c;d;e;f;g\n";
    // A failed feeding still ends the stream, so that the line ends.
    for (int block = 0; block < 64; ++block) {
      size_t room = 0;
      char* space = cp_CacheTextSpace(stream, &room);
      size_t length = room - room % line.size();
      for (size_t at = 0; at < length; at += line.size()) std::memcpy(space + at, line.data(), line.size());
      int fed = cp_StreamCacheText(stream, length);
      EXPECT_EQ(fed, 0);
      if (fed != 0) break;
      largest = std::max(largest, group("Packet_References")->rowBuffer.capacity());
    }
    EXPECT_EQ(cp_EndDataResponse(stream), 0);
  });
  EXPECT_LT(largest, 1 << 20);
  ASSERT_GT(received.size(), size_t{64} << 20);
  EXPECT_EQ(received.compare(received.size() - 27, 27, "</attrGroup></dataResponse>"), 0);
}

// The collector's ordinary response (ten Epoch lines of about 150 bytes,
// as in the benchmark) asks for more room than the initial capacity, and
// doubled toward it the buffer would pass four times that and be given back
// after every response. It grows to four times the initial capacity at once
// and keeps it; a response larger than that still gives its storage back.
TEST_F(DataStreamTest, OrdinaryResponsesGrowTheRowBufferOnceAndALargerOneGivesItBack) {
  StringBuffer& rows = group("Packet_References")->rowBuffer;
  const int32_t kept = 4 * cpci::initialBufferSize;
  auto epochLines = [](int count) {
    std::string text;
    for (int i = 0; i < count; ++i) {
      std::string n = std::to_string(i % 100);
      text += "/korvane/epochs/3f2a9c1e5b7d4e8fa0c6b2d19e4f7a35/epoch" + n + ";/korvane/replicas/rep-0007/epoch" + n +
              ";" + n + ";READY;17;4;3f2a9c1e5b7d4e8fa0c6b2d19e4f7a35;rep-0007;node-" + n + "\n";
    }
    return text;
  };
  const std::string ordinary = epochLines(10);
  const std::string larger = epochLines(2000);

  ASSERT_FALSE(streamed(ordinary, kLayouts[0], 1 << 20).empty());
  EXPECT_EQ(rows.capacity(), kept);
  const char* storage = rows.text();
  ASSERT_FALSE(streamed(ordinary, kLayouts[0], 1 << 20).empty());
  EXPECT_EQ(rows.capacity(), kept);
  EXPECT_EQ(rows.text(), storage) << "the next ordinary response takes no new storage";

  ASSERT_FALSE(streamed(larger, kLayouts[0], 1 << 20).empty());
  EXPECT_EQ(rows.capacity(), cpci::initialBufferSize);
  ASSERT_FALSE(streamed(ordinary, kLayouts[0], 1 << 20).empty());
  EXPECT_EQ(rows.capacity(), kept);
}

TEST_F(DataStreamTest, AStreamAbandonedBeforeItsFirstPieceAnswersWithTheError) {
  open("e", "Epoch");
  CPCacheLayout layout = kLayouts[0].layout();
  CPDataStream* stream = nullptr;
  ASSERT_EQ(cp_BeginDataResponse("e", &layout, 0, &stream), 0);
  size_t room = 0;
  char* space = cp_CacheTextSpace(stream, &room);
  std::memcpy(space, "a;b\n", 4);
  ASSERT_EQ(cp_StreamCacheText(stream, 4), 0);
  EXPECT_EQ(cp_AbandonDataResponse(stream, 3), 0);
  EXPECT_EQ(sentLine(), "<dataResponse id=\"e\"><attrGroup name=\"Epoch\"><error rc=\"3\"/></attrGroup></dataResponse>");
  EXPECT_EQ(cp_SendData("e"), -9) << "the id is closed";
}

// Once a piece is out the response cannot become an error: the connection
// is shut down, so the agent never sees the cut line end, and the library
// takes it for gone.
TEST_F(DataStreamTest, AStreamAbandonedAfterItsFirstPieceShutsTheConnectionDown) {
  open("c");
  std::string received;
  whileTheAgentReads([&] { received = agent.readAvailable(2000); },
                     [&] {
                       CPCacheLayout layout = kLayouts[1].layout();
                       CPDataStream* stream = nullptr;
                       ASSERT_EQ(cp_BeginDataResponse("c", &layout, 1 << 30, &stream), 0);
                       // A block of a megabyte of rows makes some pieces.
                       std::string line = "a;b;c;d;e;f;g;h;i;j;k;l\n";
                       size_t room = 0;
                       char* space = cp_CacheTextSpace(stream, &room);
                       size_t length = room - room % line.size();
                       for (size_t at = 0; at < length; at += line.size()) {
                         std::memcpy(space + at, line.data(), line.size());
                       }
                       EXPECT_EQ(cp_StreamCacheText(stream, length), 0);
                       EXPECT_EQ(cp_AbandonDataResponse(stream, 4), -5);
                     });
  EXPECT_GT(received.size(), 0u);
  EXPECT_EQ(received.find('\n'), std::string::npos) << "the cut response never ends its line";
  EXPECT_EQ(received.find("<error"), std::string::npos);
  EXPECT_TRUE(agent.waitForClose(2000));
  CPRequest* request = nullptr;
  EXPECT_EQ(cp_WaitForRequest(&request), 0);
  EXPECT_EQ(request->type, CP_SHUTDOWN);
  cp_FreeRequest(request);
}

TEST_F(DataStreamTest, AStreamedIdIsAnsweredByItsStreamAlone) {
  open("x", "Epoch");
  CPDataStream* stream = nullptr;
  ASSERT_EQ(cp_BeginDataResponse("x", nullptr, 0, &stream), 0);
  const char* row[] = {"v"};
  CPDataStream* second = nullptr;
  EXPECT_EQ(cp_BeginDataResponse("x", nullptr, 0, &second), -9);
  EXPECT_EQ(second, nullptr);
  EXPECT_EQ(cp_SetAttributeValues(row, 1, "x"), -9);
  EXPECT_EQ(cp_SendData("x"), -9);
  EXPECT_EQ(cp_SendError(2, "x"), -9);
  EXPECT_EQ(cp_SendTaskRC(0, "x"), -9);
  EXPECT_EQ(agent.readAvailable(), "");
  ASSERT_EQ(cp_EndDataResponse(stream), 0);
  EXPECT_EQ(sentLine(), "<dataResponse id=\"x\"><attrGroup name=\"Epoch\"></attrGroup></dataResponse>");
}

// The connection closed under open streams, one that has sent a piece and
// holds the connection and one that has not: neither takes anything more,
// and each is still ended or abandoned by its caller.
TEST_F(DataStreamTest, StreamsOutliveTheConnectionClosedUnderThem) {
  open("held");
  open("quiet", "Epoch");
  CPCacheLayout layout = kLayouts[1].layout();
  CPDataStream* held = nullptr;
  CPDataStream* quiet = nullptr;
  ASSERT_EQ(cp_BeginDataResponse("held", &layout, 1 << 30, &held), 0);
  ASSERT_EQ(cp_BeginDataResponse("quiet", nullptr, 0, &quiet), 0);
  const char* row[] = {"v"};
  ASSERT_EQ(cp_StreamAttributeValues(quiet, row, 1), 0);
  std::string received;
  whileTheAgentReads([&] { received = agent.readAvailable(2000); },
                     [&] {
                       // A piece goes out while the agent reads.
                       std::string line(400, 'x');
                       line += ";y\n";
                       for (int i = 0; i < 1000; ++i) {
                         size_t room = 0;
                         char* space = cp_CacheTextSpace(held, &room);
                         ASSERT_GE(room, line.size());
                         std::memcpy(space, line.data(), line.size());
                         ASSERT_EQ(cp_StreamCacheText(held, line.size()), 0);
                       }
                     });
  ASSERT_GT(received.size(), 0u) << "a piece went out before the close";
  ASSERT_EQ(cp_CloseConnection(), 0);
  EXPECT_EQ(cp_StreamAttributeValues(quiet, row, 1), -5);
  EXPECT_EQ(cp_EndDataResponse(quiet), -5);
  size_t room = 0;
  char* space = cp_CacheTextSpace(held, &room);
  ASSERT_NE(space, nullptr);
  std::memcpy(space, "a;b\n", 4);
  EXPECT_EQ(cp_StreamCacheText(held, 4), -5);
  EXPECT_EQ(cp_AbandonDataResponse(held, 4), -5);
}

TEST_F(DataStreamTest, BeginRefusesWhatItCannotServe) {
  open("r", "Epoch");
  const int widths[] = {5, 5};
  struct Case {
    const char* id;
    CPCacheLayout layout;
    int result;
  } cases[] = {
      {"unknown", {2, widths, nullptr, 0, nullptr, nullptr}, -9},
      {"r", {1, widths, nullptr, 0, nullptr, nullptr}, -11},
      {"r", {CP_MAX_CACHE_COLUMNS + 1, widths, nullptr, 0, nullptr, nullptr}, -11},
      {"r", {2, nullptr, nullptr, 0, nullptr, nullptr}, -11},
      {"r", {2, widths, nullptr, 1, nullptr, nullptr}, -11},
  };
  for (const Case& c : cases) {
    CPDataStream* stream = reinterpret_cast<CPDataStream*>(1);
    EXPECT_EQ(cp_BeginDataResponse(c.id, &c.layout, 0, &stream), c.result) << c.id << " " << c.layout.columns;
    EXPECT_EQ(stream, nullptr);
  }
  EXPECT_EQ(cp_SendData("r"), 0) << "a refused stream leaves the id to the buffered calls";
  EXPECT_EQ(sentLine(), "<dataResponse id=\"r\"><attrGroup name=\"Epoch\"></attrGroup></dataResponse>");
}

}  // namespace
