// SPDX-License-Identifier: Apache-2.0
// Checking a repeated response as it arrives; reading a process's memory;
// a cache file streamed from start to end.
#include "large_response_session.h"

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <thread>
#include <utility>

#include "support/cache_text_rows.h"

namespace {

// A short row of twelve plain fields, as the benchmark's short rows.
const std::string kShortRow =
    "/pkt/07/0000004242;/idx/07/0000004242;00042;0123456789abcdef0123456789abcdef;eth2;123456789012;"
    "0123456789abcdef;warm;zstd;dc1;r07;ops07\n";
const std::vector<int> kEpochAllWidths = {256, 256, 12, 12, 5, 5, 5, 50, 50, 50, 128, 1};
constexpr int kSettleMs = 200;
// What the collector may keep resident after a response, beyond its idle
// figure. Under AddressSanitizer the sanitizer's own allocator state and
// the shadow of the blocks that the response used stay too (about 1.1 MB
// for a 100 MB response): a response held whole would still show.
constexpr long kKeptAfterResponseKb = kPlainAllocator ? 1024 : 4 * 1024;

}  // namespace

RepeatedResponse::RepeatedResponse(std::string head, std::string row, long long rows, std::string tail)
    : head_(std::move(head)), row_(std::move(row)), rows_(rows), tail_(std::move(tail)) {}

long long RepeatedResponse::size() const {
  return static_cast<long long>(head_.size()) + rows_ * static_cast<long long>(row_.size()) +
         static_cast<long long>(tail_.size());
}

const std::string& RepeatedResponse::partAt(long long at, size_t* offset) const {
  long long head = static_cast<long long>(head_.size());
  long long rows = rows_ * static_cast<long long>(row_.size());
  if (at < head) {
    *offset = static_cast<size_t>(at);
    return head_;
  }
  if (at < head + rows) {
    *offset = static_cast<size_t>((at - head) % static_cast<long long>(row_.size()));
    return row_;
  }
  *offset = static_cast<size_t>(at - head - rows);
  return tail_;
}

void RepeatedResponse::take(const char* data, size_t length) {
  while (length > 0 && matching_) {
    size_t offset = 0;
    const std::string& part = partAt(received_, &offset);
    if (offset >= part.size()) {
      matching_ = false;  // longer than expected
      difference_ = received_;
      return;
    }
    size_t compared = std::min(length, part.size() - offset);
    if (std::memcmp(data, part.data() + offset, compared) != 0) {
      matching_ = false;
      difference_ = received_;
      return;
    }
    received_ += static_cast<long long>(compared);
    data += compared;
    length -= compared;
  }
}

long residentKb(int pid, const char* field) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  std::string name = std::string(field) + ":";
  for (std::string line; std::getline(status, line);) {
    if (line.compare(0, name.size(), name) == 0) return std::atol(line.c_str() + name.size());
  }
  return -1;
}

void LargeResponseTest::SetUp() {
  CollectorTest::SetUp();
  environment["KV_TRACE"] = "error";
}

void LargeResponseTest::expectStreamedInFlatMemory(long long bytes) {
  long long rows = bytes / static_cast<long long>(kShortRow.size());
  install.content("rows", kShortRow);
  install.program("get_epoch", "fill {cache}epoch{1}.log " + std::to_string(rows * kShortRow.size()) + " {content}rows");
  ASSERT_NO_FATAL_FAILURE(startServing());
  std::this_thread::sleep_for(std::chrono::milliseconds(kSettleMs));
  long idle = residentKb(collector.pid(), "VmRSS");
  ASSERT_GT(idle, 0);

  RepeatedResponse expected("<dataResponse id=\"big\"><attrGroup name=\"Epoch_All\">",
                            row(cacheTextRows(kShortRow, kEpochAllWidths).front()), rows,
                            "</attrGroup></dataResponse>");
  ASSERT_TRUE(agent.sendLine(dataRequest("big", "Epoch_All")));
  LineConnection::Wait wait =
      agent.readLinePieces(600000, [&](const char* data, size_t length) { expected.take(data, length); });
  EXPECT_EQ(wait, LineConnection::Wait::kReady);
  EXPECT_TRUE(expected.whole()) << "received " << expected.received() << " bytes, the first that differs at "
                                << expected.firstDifference();
  long peak = residentKb(collector.pid(), "VmHWM");
  // The agent has the last byte before the collector has put its memory
  // back: on a busy host that may take a while.
  long after = 0;
  auto patience = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  do {
    std::this_thread::sleep_for(std::chrono::milliseconds(kSettleMs));
    after = residentKb(collector.pid(), "VmRSS");
  } while (after > idle + kKeptAfterResponseKb && std::chrono::steady_clock::now() < patience);
  EXPECT_LE(peak, idle + 16 * 1024) << "idle " << idle << " kB";
  EXPECT_LE(after, idle + kKeptAfterResponseKb) << "idle " << idle << " kB";
  EXPECT_TRUE(install.cacheFiles().empty());
  EXPECT_EQ(shutDown(), 0);
}
