// SPDX-License-Identifier: Apache-2.0
// What the tests of large responses need beside the session: a response
// that is a head, one row over and over and a tail, checked piece by piece
// as it arrives so that it is never held whole; the collector's resident
// memory; and the fixture that streams a cache file of a given size.
#ifndef KV_TESTS_E2E_LARGE_RESPONSE_SESSION_H
#define KV_TESTS_E2E_LARGE_RESPONSE_SESSION_H

#include <string>

#include "collector_session.h"

class RepeatedResponse {
 public:
  RepeatedResponse(std::string head, std::string row, long long rows, std::string tail);

  // The next bytes of the response as they arrived.
  void take(const char* data, size_t length);
  // True when every byte that arrived is the expected one and all of them
  // arrived.
  bool whole() const { return matching_ && received_ == size(); }
  long long received() const { return received_; }
  // Where the first byte that differs is (or the response ended short).
  long long firstDifference() const { return matching_ ? received_ : difference_; }

 private:
  long long size() const;
  // The expected part that holds byte `at`, and where `at` lies in it.
  const std::string& partAt(long long at, size_t* offset) const;

  std::string head_;
  std::string row_;
  long long rows_;
  std::string tail_;
  long long received_ = 0;
  bool matching_ = true;
  long long difference_ = 0;
};

// A "<field>:" value of /proc/<pid>/status ("VmRSS", "VmHWM") in kB; -1
// when it cannot be read (and always on Windows, which has no /proc).
long residentKb(int pid, const char* field);

// The collector with the error trace alone: detail records would trace
// every line of a large file and dump every piece of its response.
class LargeResponseTest : public CollectorTest {
 protected:
  void SetUp() override;

  // Has get_epoch leave a cache file of short rows of `bytes` bytes (whole
  // rows), and checks that the response is exactly their rows, that the
  // collector's peak resident memory stays within 16 MB of its idle memory
  // and its memory after the response within 1 MB, and that the file is
  // gone.
  void expectStreamedInFlatMemory(long long bytes);
};

#endif  // KV_TESTS_E2E_LARGE_RESPONSE_SESSION_H
