// SPDX-License-Identifier: Apache-2.0
// The lookup of an open data request and the opening of its response.
#include "cpci/data_request.h"

#include <cstdint>

#include "cpci/cpci.h"
#include "cpci/row_encoding.h"
#include "foundation/trace_scope.h"

namespace cpci {

// The state is checked before the id, so a call in the wrong state gets CP_ERR_STATE whatever the
// id is; a null id counts as not open.
int findDataRequest(const char* id, OpenRequest** request, TraceScope& trace) {
  if (!cpci::requireState(REG_COMPLETE_STATE, trace)) return CP_ERR_STATE;
  *request = id != nullptr ? cpci::findOpenRequest(id) : nullptr;
  if (*request == nullptr) {
    TRACE_ERROR("Did not find id %s", printable(id));
    return CP_ERR_ID_NOT_OPEN;
  }
  // A null group marks a task request's id; on this refusal and the next, *request still holds the
  // found entry.
  if ((*request)->group == nullptr) {
    TRACE_ERROR("Id %s belongs to a task request, not to a data request", id);
    return CP_ERR_ID_NOT_OPEN;
  }
  if ((*request)->stream != nullptr) {
    TRACE_ERROR("Id %s is answered by its data stream", id);
    return CP_ERR_ID_NOT_OPEN;
  }
  return CP_OK;
}

bool appendResponseStart(StringBuffer& buffer, const char* id, const AttrGroup& group) {
  // Kept so that a failed escape of the id leaves the buffer as it was before the call.
  int32_t start = buffer.length();
  appendLiteral(buffer, "<dataResponse id=\"");
  if (!appendAttributeText(buffer, id)) {
    buffer.setLength(start);
    return false;
  }
  appendLiteral(buffer, "\"><attrGroup name=\"");
  buffer.append(group.name);
  return true;
}

bool ensureResponseHeader(StringBuffer* rows, const char* id, const AttrGroup& group) {
  if (rows == nullptr || rows->text() == nullptr) return false;
  // A buffer with text in it already begins with the header, since the header is always appended
  // first.
  if (rows->length() > 0) return true;
  if (!appendResponseStart(*rows, id, group)) return false;
  appendLiteral(*rows, "\">");
  // Storage lost by any of the appends shows up here as a null text.
  return rows->text() != nullptr;
}

bool appendResponseEnd(StringBuffer& rows) {
  appendLiteral(rows, "</attrGroup></dataResponse>\n");
  return rows.text() != nullptr;
}

}  // namespace cpci
