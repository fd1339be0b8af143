// SPDX-License-Identifier: Apache-2.0
// The library's own description: its result codes in words and its version.
#include "cpci/cpci.h"

namespace {

struct CodeText {
  int code;
  const char* text;
};

// Each code has one entry, so the first match is the only one. A result code without an entry here
// gets the fallback text below.
constexpr CodeText kResultTexts[] = {
    {CP_OK, "success"},
    {CP_ERR_NO_PORT, "CP_PORT is not set and no port was given"},
    {CP_ERR_CONNECT, "the connection to the agent could not be opened"},
    {CP_ERR_STATE,
     "not allowed now: wrong connection state, the calling thread holds the connection for a data stream, or no "
     "memory for a group"},
    {CP_ERR_WRITE, "writing a message to the agent failed, or the connection was shut down"},
    {CP_ERR_NO_GROUP, "no attribute group is registered with that agData"},
    {CP_ERR_ID_NOT_OPEN, "the request id is not open for this call"},
    {CP_ERR_NO_MEMORY, "no memory"},
    {CP_ERR_ARGUMENT, "an argument is missing or out of its range"},
};

}  // namespace

// Searches the table linearly for `resultCode`. Any other value, negative or unknown, gets a fixed
// text rather than null, so a caller can print the result without testing it.
const char* cp_ResultText(int resultCode) {
  for (const CodeText& entry : kResultTexts) {
    if (entry.code == resultCode) return entry.text;
  }
  return "not a result code of the library";
}

const char* cp_LibraryVersion() { return CPCI_VERSION; }
