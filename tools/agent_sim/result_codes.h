// SPDX-License-Identifier: Apache-2.0
// What the result code of an error response means: the collector's own
// codes 1 to 6 and the library's negative codes.
#ifndef KV_TOOLS_AGENT_SIM_RESULT_CODES_H
#define KV_TOOLS_AGENT_SIM_RESULT_CODES_H

// A short explanation; "no known meaning" for any other code. Never null.
const char* resultCodeMeaning(int code);

#endif  // KV_TOOLS_AGENT_SIM_RESULT_CODES_H
