// SPDX-License-Identifier: Apache-2.0
// The table of result codes that agent_sim explains beside an error answer
// of the collector.
#include "result_codes.h"

#include <algorithm>
#include <cstring>

#include "cpci/cpci.h"

namespace {

struct CodeMeaning {
  int code;
  const char* meaning;
};

// The collector's own codes. Codes not in this table fall back to the library's text in
// resultCodeMeaning.
constexpr CodeMeaning kCollectorMeanings[] = {
    {1, "the script ran but left no cache file (Epoch, Epoch_All)"},
    {2, "Epoch_All: collector setup incomplete, a row was refused, or the cache file was not used (see the trace)"},
    {3, "Epoch: collector setup incomplete, a row was refused, or the cache file was not used (see the trace)"},
    {4, "Packet_References: collector setup incomplete, input file not written, a row was refused, or the cache "
        "file was not used (see the trace)"},
    {5, "cache file name or command not formed, or the script ended with a non-zero status"},
    {6, "invalid input: FAMUUID shorter than 32 characters, CONCAT empty, or a / or \\ in the request id"},
};

constexpr const char* kCollectorGroups[] = {"Epoch", "Epoch_All", "Packet_References"};

}  // namespace

CodeMeanings codeMeaningsOf(const std::vector<RegisteredGroup>& groups) {
  std::vector<std::string> names;
  for (const RegisteredGroup& group : groups) names.push_back(group.name);
  // The names are sorted so that the order of registration does not matter. kCollectorGroups is
  // already in sorted order, which the comparison depends on. A repeated or extra group fails the
  // match.
  std::sort(names.begin(), names.end());
  std::vector<std::string> collector(std::begin(kCollectorGroups), std::end(kCollectorGroups));
  return names == collector ? CodeMeanings::kCollector : CodeMeanings::kProvider;
}

std::string resultCodeMeaning(int code, CodeMeanings meanings) {
  // For any other provider, every code is provider-defined and the table is never consulted.
  if (meanings == CodeMeanings::kProvider) return "provider-defined";
  for (const CodeMeaning& entry : kCollectorMeanings) {
    if (entry.code == code) return entry.meaning;
  }
  // The library's words for a code that is none of its own are those it
  // has for 1.
  const char* library = cp_ResultText(code);
  // Only negative codes can get the library's text, and only when that text differs from the text
  // for 1. A positive code missing from the table, such as 7, gets "no known meaning".
  if (code < 0 && std::strcmp(library, cp_ResultText(1)) != 0) return std::string("library: ") + library;
  return "no known meaning";
}
