// SPDX-License-Identifier: Apache-2.0
// What the result code of an error response means. Codes are the
// provider's own: only the collector's are known, its codes 1 to 6 and the
// library's negative codes that it might pass on; any other provider's
// codes are provider-defined.
#ifndef KV_TOOLS_AGENT_SIM_RESULT_CODES_H
#define KV_TOOLS_AGENT_SIM_RESULT_CODES_H

#include <string>
#include <vector>

#include "provider_message.h"

// Whose meanings a provider's result codes have.
enum class CodeMeanings {
  kCollector,  // kv_client's
  kProvider,   // the provider's own, which agent_sim does not know
};

// The collector's meanings for a provider that registered exactly the
// collector's three groups (Epoch, Epoch_All, Packet_References, in any
// order); the provider's own for any other.
CodeMeanings codeMeaningsOf(const std::vector<RegisteredGroup>& groups);

// A short explanation of `code`: with the collector's meanings its own
// codes, "library: " and cp_ResultText for the library's negative codes,
// and "no known meaning" for any other; "provider-defined" for every code
// of another provider.
std::string resultCodeMeaning(int code, CodeMeanings meanings);

#endif  // KV_TOOLS_AGENT_SIM_RESULT_CODES_H
