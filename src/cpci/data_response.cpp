// SPDX-License-Identifier: Apache-2.0
// Data responses: rows of a data request are encoded straight into the
// buffer of its id (its group's row buffer, unless another id of the group
// holds that), then sent as one dataResponse line, or replaced by an error
// response; either closes the request id and gives its buffer back.
#include <cstdint>

#include "cpci/client_socket.h"
#include "cpci/cpci.h"
#include "cpci/cpci_state.h"
#include "cpci/data_request.h"
#include "cpci/no_memory.h"
#include "cpci/row_encoding.h"
#include "foundation/trace_scope.h"

using namespace cpci;

KV_TRACE_UNIT();

namespace {

constexpr int kMessageCapacity = 256;

}  // namespace

int cp_SetAttributeValues(const char* const* values, int count, const char* id) {
  TRACE_FUNCTION("cp_SetAttributeValues");
  OpenRequest* request = nullptr;
  int rc = findDataRequest(id, &request, trace);
  if (rc != CP_OK) return trace.result(rc);
  StringBuffer* rows = cpci::rowsOf(request);
  if (!ensureResponseHeader(rows, id, *request->group)) {
    reportNoMemory("Tzo cp_SetAttributeValues no memory in string buffer1\n");
    return trace.result(CP_ERR_NO_MEMORY);
  }
  int64_t estimate = 0;
  if (!appendRow(*rows, values, count, &estimate)) {
    reportNoMemory("Tzo cp_SetAttributeValues Out of Memory attempting to obtain %lld bytes1\n",
                   static_cast<long long>(estimate));
    return trace.result(CP_ERR_NO_MEMORY);
  }
  if (rows->text() == nullptr) {
    reportNoMemory("Tzo cp_SetAttributeValues no memory in string buffer1\n");
    return trace.result(CP_ERR_NO_MEMORY);
  }
  return trace.result(CP_OK);
}

int cp_SendData(const char* id) {
  TRACE_FUNCTION("cp_SendData");
  OpenRequest* request = nullptr;
  int rc = findDataRequest(id, &request, trace);
  if (rc != CP_OK) return trace.result(rc);
  StringBuffer* rows = cpci::rowsOf(request);
  if (!ensureResponseHeader(rows, id, *request->group) || !appendResponseEnd(*rows)) {
    reportNoMemory("Tzo cp_SendData no memory in string buffer\n");
    return trace.result(CP_ERR_NO_MEMORY);
  }
  rc = cpci::connection->write(*rows) ? CP_OK : CP_ERR_WRITE;
  cpci::closeRequestId(id);
  return trace.result(rc);
}

// Rows set for the id are dropped with its buffer; a group's row buffer
// that lost its storage gets fresh storage then, so the group can answer
// again.
int cp_SendError(int resultCode, const char* id) {
  TRACE_FUNCTION("cp_SendError");
  OpenRequest* request = nullptr;
  int rc = findDataRequest(id, &request, trace);
  if (rc != CP_OK) return trace.result(rc);
  StringBuffer message(kMessageCapacity);
  bool composed = appendResponseStart(message, id, *request->group);
  appendLiteral(message, "\"><error rc=\"");
  appendDecimal(message, resultCode);
  appendLiteral(message, "\"/></attrGroup></dataResponse>\n");
  if (!composed || message.text() == nullptr) {
    reportNoMemory("Tzo cp_SendError no memory in string buffer\n");
    return trace.result(CP_ERR_NO_MEMORY);
  }
  rc = cpci::connection->write(message) ? CP_OK : CP_ERR_WRITE;
  cpci::closeRequestId(id);
  return trace.result(rc);
}
