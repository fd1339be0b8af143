// SPDX-License-Identifier: Apache-2.0
// What the calls that answer a data request share, buffered or streamed:
// finding the open data request of an id, and the opening of its response.
#ifndef KV_CPCI_DATA_REQUEST_H
#define KV_CPCI_DATA_REQUEST_H

#include "cpci/cpci_state.h"

namespace cpci {

class TraceScope;

// The opening of the data calls: the state must allow responses and `id`
// must be open for a data request whose response is not being streamed.
// CP_OK with its entry in *request, or the result, with its error record.
int findDataRequest(const char* id, OpenRequest** request, TraceScope& trace);

// Appends <dataResponse id="ID"><attrGroup name="NAME, the id escaped; on
// failure the buffer is put back to its former length.
bool appendResponseStart(StringBuffer& buffer, const char* id, const AttrGroup& group);

// The response header that the first row (or an empty response) starts
// with, appended when `rows` is empty. A pending response always begins with
// its header and an id's buffer holds nothing else, so a buffer that is not
// empty has it: neither a search through a large response nor a comparison
// is needed on every row. False when `rows` is missing or has lost its
// storage, or the header could not be appended.
bool ensureResponseHeader(StringBuffer* rows, const char* id, const AttrGroup& group);

// Appends the response's closing text; false when the buffer lost its
// storage on the way.
bool appendResponseEnd(StringBuffer& rows);

}  // namespace cpci

#endif  // KV_CPCI_DATA_REQUEST_H
