// SPDX-License-Identifier: Apache-2.0
// The table of result codes that agent_sim explains beside an error answer.
#include "result_codes.h"

namespace {

struct CodeMeaning {
  int code;
  const char* meaning;
};

constexpr CodeMeaning kMeanings[] = {
    {1, "the script ran but left no cache file (Epoch, Epoch_All)"},
    {2, "Epoch_All: collector setup incomplete, a row was refused, or the cache file was not used (see the trace)"},
    {3, "Epoch: collector setup incomplete, a row was refused, or the cache file was not used (see the trace)"},
    {4, "Packet_References: collector setup incomplete, input file not written, a row was refused, or the cache "
        "file was not used (see the trace)"},
    {5, "cache file name or command not formed, or the script ended with a non-zero status"},
    {6, "invalid input: FAMUUID shorter than 32 characters, CONCAT empty, or a / or \\ in the request id"},
    {-1, "library: CP_PORT not set"},
    {-2, "library: the connection failed to open"},
    {-4, "library: wrong connection state"},
    {-5, "library: writing a message to the agent failed"},
    {-8, "library: no group registered with that agData"},
    {-9, "library: the request id is not open"},
    {-10, "library: no memory"},
};

}  // namespace

const char* resultCodeMeaning(int code) {
  for (const CodeMeaning& entry : kMeanings) {
    if (entry.code == code) return entry.meaning;
  }
  return "no known meaning";
}
