// Data responses: rows of a data request are encoded straight into their
// group's row buffer, then sent as one dataResponse line, or replaced by an
// error response; either closes the request id.
#include <cstdint>
#include <cstring>


#include "cpci/client_socket.h"
#include "cpci/cpci.h"
#include "cpci/cpci_state.h"
#include "cpci/no_memory.h"
#include "cpci/row_encoding.h"
#include "foundation/trace_scope.h"

KV_TRACE_UNIT();

namespace {

constexpr int kMessageCapacity = 256;

// The opening of the three data calls: the state must allow responses and
// `id` must be open for a data request. 0 with its group, or the result.
int findDataRequest(const char* id, AttrGroup** group, TraceScope& trace) {
  if (!cpci::requireState(REG_COMPLETE_STATE, trace)) return CP_ERR_STATE;
  if (id == nullptr || !cpci::lookupOpenRequest(id, group)) {
    TRACE_ERROR("Did not find id %s", printable(id));
    return CP_ERR_ID_NOT_OPEN;
  }
  if (*group == nullptr) {
    TRACE_ERROR("Id %s belongs to a task request, not to a data request", id);
    return CP_ERR_ID_NOT_OPEN;
  }
  return CP_OK;
}

// Appends <dataResponse id="ID"><attrGroup name="NAME, the id escaped; on
// failure the buffer is put back to its former length.
bool appendResponseStart(StringBuffer& buffer, const char* id, const AttrGroup& group) {
  int32_t start = buffer.length();
  buffer.append("<dataResponse id=\"");
  if (!appendAttributeText(buffer, id)) {
    buffer.setLength(start);
    return false;
  }
  buffer.append("\"><attrGroup name=\"");
  buffer.append(group.name);
  return true;
}

// The response header that the first row (or an empty response) starts with.
// A pending response always begins with its header, so only the start of the
// buffer is looked at: a search through a large response on every row would
// make the response quadratic.
bool ensureResponseHeader(StringBuffer& rows, const char* id, const AttrGroup& group) {
  static constexpr char kHeader[] = "<dataResponse";
  if (std::strncmp(rows.text(), kHeader, sizeof kHeader - 1) == 0) return true;
  if (!appendResponseStart(rows, id, group)) return false;
  rows.append("\">");
  return true;
}

}  // namespace

int cp_SetAttributeValues(const char* const* values, int count, const char* id) {
  TRACE_FUNCTION("cp_SetAttributeValues");
  AttrGroup* group = nullptr;
  int rc = findDataRequest(id, &group, trace);
  if (rc != CP_OK) return trace.result(rc);
  StringBuffer& rows = group->rowBuffer;
  if (rows.text() == nullptr || !ensureResponseHeader(rows, id, *group)) {
    reportNoMemory("Tzo cp_SetAttributeValues no memory in string buffer1\n");
    return trace.result(CP_ERR_NO_MEMORY);
  }
  int64_t estimate = estimateRowSize(rows, values, count);
  rows.reserve(estimate);
  if (rows.text() == nullptr) {
    reportNoMemory("Tzo cp_SetAttributeValues Out of Memory attempting to obtain %lld bytes1\n",
                   static_cast<long long>(estimate));
    return trace.result(CP_ERR_NO_MEMORY);
  }
  encodeRow(rows, values, count);
  if (rows.text() == nullptr) {
    reportNoMemory("Tzo cp_SetAttributeValues no memory in string buffer1\n");
    return trace.result(CP_ERR_NO_MEMORY);
  }
  return trace.result(CP_OK);
}

int cp_SendData(const char* id) {
  TRACE_FUNCTION("cp_SendData");
  AttrGroup* group = nullptr;
  int rc = findDataRequest(id, &group, trace);
  if (rc != CP_OK) return trace.result(rc);
  StringBuffer& rows = group->rowBuffer;
  bool composed = rows.text() != nullptr && ensureResponseHeader(rows, id, *group);
  if (composed) rows.append("</attrGroup></dataResponse>\n");
  if (!composed || rows.text() == nullptr) {
    reportNoMemory("Tzo cp_SendData no memory in string buffer\n");
    return trace.result(CP_ERR_NO_MEMORY);
  }
  rc = cpci::connection->write(rows) ? CP_OK : CP_ERR_WRITE;
  rows.setLength(0);
  cpci::closeRequestId(id);
  return trace.result(rc);
}

int cp_SendError(int resultCode, const char* id) {
  TRACE_FUNCTION("cp_SendError");
  AttrGroup* group = nullptr;
  int rc = findDataRequest(id, &group, trace);
  if (rc != CP_OK) return trace.result(rc);
  StringBuffer message(kMessageCapacity);
  bool composed = appendResponseStart(message, id, *group);
  message.append("\"><error rc=\"");
  appendDecimal(message, resultCode);
  message.append("\"/></attrGroup></dataResponse>\n");
  if (!composed || message.text() == nullptr) {
    reportNoMemory("Tzo cp_SendError no memory in string buffer\n");
    return trace.result(CP_ERR_NO_MEMORY);
  }
  rc = cpci::connection->write(message) ? CP_OK : CP_ERR_WRITE;
  // Rows set for the request are dropped; a row buffer that lost its
  // storage gets fresh storage, so the group can answer again.
  StringBuffer& rows = group->rowBuffer;
  if (rows.text() != nullptr) {
    rows.setLength(0);
  } else {
    rows.reset(cpci::initialBufferSize);
  }
  cpci::closeRequestId(id);
  return trace.result(rc);
}
