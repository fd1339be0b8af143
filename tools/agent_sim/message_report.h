// SPDX-License-Identifier: Apache-2.0
// How agent_sim shows what it receives: one summary line per message (the
// caller may add the latency), a registration as a list of groups, and rows
// as a table. Every text ends without a line feed unless it has several lines.
#ifndef KV_TOOLS_AGENT_SIM_MESSAGE_REPORT_H
#define KV_TOOLS_AGENT_SIM_MESSAGE_REPORT_H

#include <string>
#include <vector>

#include "provider_message.h"
#include "result_codes.h"

// "<- registration, protocol version 4, 3 groups:" and one line per group
// with its version, each ending with a line feed; names are shown and
// aligned as table values are.
std::string describeRegistration(const ProviderMessage& message);

// The summary line of a data response, event, task result or unknown line
// (`rawLine` is shown for the last). An error shows its code and its
// meaning, as `meanings` has it (result_codes.h).
std::string describeAnswer(const ProviderMessage& message, const std::string& rawLine, CodeMeanings meanings);

// The rows as a table with numbered columns and rows; each line ends with a
// line feed. Widths are cells of the terminal (display_cells.h), not bytes.
// A value wider than `widestColumn` cells (0: no limit, else at least 4) is
// cut between two characters and ends in "..."; control characters show as
// \n, \r, \t or \xNN, characters that turn text around as \uNNNN, and
// bytes that are not UTF-8 as \xNN.
std::string formatTable(const std::vector<std::vector<std::string>>& rows, size_t widestColumn);

#endif  // KV_TOOLS_AGENT_SIM_MESSAGE_REPORT_H
