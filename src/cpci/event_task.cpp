// SPDX-License-Identifier: Apache-2.0
// Event and task responses: an event row or an event error of a group named
// by its agData, which answers no request, and the result of a task request,
// which closes the task's id.
#include <cstdint>

#include "cpci/client_socket.h"
#include "cpci/cpci.h"
#include "cpci/cpci_state.h"
#include "cpci/no_memory.h"
#include "cpci/row_encoding.h"
#include "foundation/trace_scope.h"

using namespace cpci;

KV_TRACE_UNIT();

namespace {

constexpr int kMessageCapacity = 256;

// Appends <pureEvent[ subnode="SUBNODE"]><attrGroup name="NAME, the subnode
// escaped; false when its escaped copy cannot be made.
bool appendEventStart(StringBuffer& buffer, const char* subnode, const char* name) {
  buffer.append("<pureEvent");
  if (subnode != nullptr) {
    buffer.append(" subnode=\"");
    if (!appendAttributeText(buffer, subnode)) return false;
    buffer.append("\"");
  }
  buffer.append("><attrGroup name=\"");
  buffer.append(name);
  return true;
}

}  // namespace

int cp_SendEventData(const char* const* values, int count, void* agData, const char* subnode) {
  TRACE_FUNCTION("cp_SendEventData");
  if (!cpci::requireState(REG_COMPLETE_STATE, trace)) return trace.result(CP_ERR_STATE);
  const char* name = cpci::getAttrGroup(agData);
  if (name == nullptr) return trace.result(CP_ERR_NO_GROUP);
  StringBuffer message(kMessageCapacity);
  bool composed = appendEventStart(message, subnode, name);
  message.append("\">");
  int64_t estimate = estimateRowSize(message, values, count);
  message.reserve(estimate);
  if (!composed || message.text() == nullptr) {
    reportNoMemory("Tzo cp_SendEventData Out of Memory attempting to obtain %lld bytes\n",
                   static_cast<long long>(estimate));
    return trace.result(CP_ERR_NO_MEMORY);
  }
  encodeRow(message, values, count);
  message.append("</attrGroup></pureEvent>\n");
  if (message.text() == nullptr) {
    reportNoMemory("Tzo cp_SendEventData no memory in string buffer\n");
    return trace.result(CP_ERR_NO_MEMORY);
  }
  return trace.result(cpci::connection->write(message) ? CP_OK : CP_ERR_WRITE);
}

int cp_SendEventData(const char* const* values, int count, void* agData) {
  return cp_SendEventData(values, count, agData, nullptr);
}

int cp_SendEventError(int resultCode, void* agData, const char* subnode) {
  TRACE_FUNCTION("cp_SendEventError");
  if (!cpci::requireState(REG_COMPLETE_STATE, trace)) return trace.result(CP_ERR_STATE);
  const char* name = cpci::getAttrGroup(agData);
  if (name == nullptr) return trace.result(CP_ERR_NO_GROUP);
  StringBuffer message(kMessageCapacity);
  bool composed = appendEventStart(message, subnode, name);
  message.append("\"><error rc=\"");
  appendDecimal(message, resultCode);
  message.append("\"/></attrGroup></pureEvent>\n");
  if (!composed || message.text() == nullptr) {
    reportNoMemory("Tzo cp_SendEventError no memory in string buffer\n");
    return trace.result(CP_ERR_NO_MEMORY);
  }
  return trace.result(cpci::connection->write(message) ? CP_OK : CP_ERR_WRITE);
}

int cp_SendEventError(int resultCode, void* agData) { return cp_SendEventError(resultCode, agData, nullptr); }

int cp_SendTaskRC(int resultCode, const char* id) {
  TRACE_FUNCTION("cp_SendTaskRC");
  if (cpci::state != REG_COMPLETE_STATE) return trace.result(CP_ERR_STATE);
  OpenRequest* request = id != nullptr ? cpci::findOpenRequest(id) : nullptr;
  if (request == nullptr) {
    TRACE_ERROR("Did not find id %s", printable(id));
    return trace.result(CP_ERR_ID_NOT_OPEN);
  }
  // The stream that answers a data id closes it, and it alone.
  if (request->stream != nullptr) {
    TRACE_ERROR("Id %s is answered by its data stream", id);
    return trace.result(CP_ERR_ID_NOT_OPEN);
  }
  // The id is closed before anything is sent, also when sending fails.
  cpci::closeRequestId(id);
  StringBuffer message(kMessageCapacity);
  message.append("<taskResponse id=\"");
  bool composed = appendAttributeText(message, id);
  message.append("\" rc=\"");
  appendDecimal(message, resultCode);
  message.append("\"/>\n");
  if (!composed || message.text() == nullptr) {
    TRACE_ERROR("malloc failed");
    return trace.result(CP_ERR_NO_MEMORY);
  }
  return trace.result(cpci::connection->write(message) ? CP_OK : CP_ERR_WRITE);
}
