// SPDX-License-Identifier: Apache-2.0
// The request lines that the parsing benchmark reads: the agent's requests
// as they come over the wire (without the line feed), mostly data requests,
// with start requests carrying several requestInfo items, stop, task and
// shutdown requests, and some values with entity and character references.
#ifndef KV_BENCH_REQUEST_CORPUS_H
#define KV_BENCH_REQUEST_CORPUS_H

#include <string>
#include <vector>

const std::vector<std::string>& requestCorpus();

#endif  // KV_BENCH_REQUEST_CORPUS_H
