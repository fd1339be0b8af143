// SPDX-License-Identifier: Apache-2.0
// Request intake: cp_WaitForRequest reads request lines from the agent,
// decodes each with the XML parser and the request handler, and hands out
// the first usable one as a CPRequest, which takes over the handler's
// copies of the texts; data and task request ids are entered as open.
// cp_FreeRequest releases a handed-out record.
#include <cstdlib>
#include <cstring>

#include "cpci/client_socket.h"
#include "cpci/cpci.h"
#include "cpci/cpci_state.h"
#include "foundation/trace_scope.h"
#include "xml/client_request_xml_handler.h"
#include "xml/request_info_list.h"
#include "xml/xml_parser.h"

using namespace cpci;

KV_TRACE_UNIT();

namespace {

constexpr int kLineCapacity = 256;

enum class LineOutcome { kAccepted, kSkipped, kNoMemory };

// Enters the request's id as open. An id still open for an earlier request
// stays with that request, and this one is skipped without an answer: any
// answer would carry the same id, and the agent would take it for the
// earlier request's.
LineOutcome openId(const CPRequest* request, AttrGroup* group, TraceScope& trace) {
  switch (cpci::openRequestId(request->id, group)) {
    case cpci::OpenedId::kOpened:
      return LineOutcome::kAccepted;
    case cpci::OpenedId::kAlreadyOpen:
      TRACE_ERROR("Request id %s is still open: request refused", request->id);
      return LineOutcome::kSkipped;
    case cpci::OpenedId::kNoMemory:
      break;
  }
  return LineOutcome::kNoMemory;
}

// Sets `*target` to a copy of `source` (null for null); false when the copy
// cannot be made.
bool copyText(const char* source, char** target) {
  *target = nullptr;
  if (source == nullptr) return true;
  *target = strdup(source);
  return *target != nullptr;
}

// Frees what the record holds and empties every field.
void clearRequest(CPRequest* request) {
  std::free(request->id);
  std::free(request->requestStartedID);
  freeRequestInfoList(request->requestInfo);
  std::free(request->taskCommand);
  std::free(request->subnode);
  std::memset(request, 0, sizeof *request);
}

// True when the line names a group; a line that names none is skipped
// like one for an unregistered group, and its name is never looked up.
bool namesGroup(const char* name, TraceScope& trace) {
  if (name != nullptr) return true;
  TRACE_ERROR("Request names no attribute group");
  return false;
}

AttrGroup* registeredGroup(const char* name) { return static_cast<AttrGroup*>(cpci::groupTable->lookup(name)); }

LineOutcome takeDataRequest(ClientRequestXMLHandler& handler, CPRequest* request, TraceScope& trace) {
  const char* name = handler.getAttrGroup();
  if (!namesGroup(name, trace)) return LineOutcome::kSkipped;
  TRACE_DETAIL("Got data request for attribute group %s", name);
  AttrGroup* group = registeredGroup(name);
  if (group == nullptr) {
    TRACE_ERROR("Requested attribute group was not registered for!!!");
    return LineOutcome::kSkipped;
  }
  if (handler.getId() == nullptr) {
    TRACE_ERROR("Request without id skipped");
    return LineOutcome::kSkipped;
  }
  request->agData = group->agData;
  request->type = CP_COLLECTDATA;
  request->id = handler.takeId();
  request->requestStartedID = handler.takeRequestStartedID();
  return openId(request, group, trace);
}

LineOutcome takeTaskRequest(ClientRequestXMLHandler& handler, CPRequest* request, TraceScope& trace) {
  if (handler.getId() == nullptr) {
    TRACE_ERROR("Request without id skipped");
    return LineOutcome::kSkipped;
  }
  request->type = CP_TASK;
  request->taskCommand = handler.takeTaskCommand();
  request->id = handler.takeId();
  return openId(request, nullptr, trace);
}

LineOutcome takeStartRequest(ClientRequestXMLHandler& handler, CPRequest* request, TraceScope& trace) {
  const char* name = handler.getAttrGroup();
  if (!namesGroup(name, trace)) return LineOutcome::kSkipped;
  TRACE_DETAIL("Got request start for attribute group %s", name);
  AttrGroup* group = registeredGroup(name);
  if (group == nullptr) {
    TRACE_ERROR("Requested attribute group <%s> was not registered!!!", name);
    return LineOutcome::kSkipped;
  }
  request->agData = group->agData;
  request->type = CP_STARTREQUEST;
  request->requestStartedID = handler.takeRequestStartedID();
  return LineOutcome::kAccepted;
}

// A stop for a group that is not registered is skipped, after the same
// records as one for a registered group.
LineOutcome takeStopRequest(ClientRequestXMLHandler& handler, CPRequest* request, TraceScope& trace) {
  const char* name = handler.getAttrGroup();
  AttrGroup* group = nullptr;
  if (namesGroup(name, trace)) {
    TRACE_DETAIL("Got request stop for attribute group %s", name);
    group = registeredGroup(name);
    if (group == nullptr) TRACE_ERROR("Requested attribute group was not registered for!!!");
  }
  request->shuttingDown = handler.isShuttingDown();
  if (request->shuttingDown) {
    TRACE_DETAIL("Agent is in the process of shutting down.");
  } else {
    TRACE_DETAIL("Agent is not in the process of shutting down.");
  }
  if (group == nullptr) return LineOutcome::kSkipped;
  request->agData = group->agData;
  request->type = CP_STOPREQUEST;
  request->requestStartedID = handler.takeRequestStartedID();
  return LineOutcome::kAccepted;
}

LineOutcome takeRequest(ClientRequestXMLHandler& handler, CPRequest* request, TraceScope& trace) {
  if (handler.isDataRequest()) return takeDataRequest(handler, request, trace);
  if (handler.isTaskRequest()) return takeTaskRequest(handler, request, trace);
  if (handler.isStartRequest()) return takeStartRequest(handler, request, trace);
  if (handler.isStopRequest()) return takeStopRequest(handler, request, trace);
  if (handler.isShutdown()) {
    TRACE_INFO("the agent closed the connection: it sent shutdown");
    request->type = CP_SHUTDOWN;
    return LineOutcome::kAccepted;
  }
  TRACE_ERROR("Unrecognized request type");
  return LineOutcome::kSkipped;
}

// Gives the request copies of the handler's filter items, in order; an item
// without name or value is dropped with its record.
bool copyRequestInfo(const CPRequestInfo* item, CPRequest* request, TraceScope& trace) {
  CPRequestInfo** tail = &request->requestInfo;
  for (; item != nullptr; item = item->next) {
    if (item->name == nullptr || item->value == nullptr) {
      TRACE_ALWAYS(TRC_SEVERITY_ERROR, "Received requestInfo with null name or value");
      continue;
    }
    auto* copy = static_cast<CPRequestInfo*>(std::calloc(1, sizeof(CPRequestInfo)));
    if (copy == nullptr) return false;
    *tail = copy;
    tail = &copy->next;
    if (!copyText(item->name, &copy->name) || !copyText(item->value, &copy->value) ||
        !copyText(item->op, &copy->op) || !copyText(item->logOp, &copy->logOp)) {
      return false;
    }
  }
  return true;
}

// Decodes one received line into `request`.
LineOutcome decodeLine(char* text, CPRequest* request, TraceScope& trace) {
  ClientRequestXMLHandler handler;
  XMLParser parser(&handler);
  parser.parse(text);
  request->subnode = handler.takeSubnode();
  LineOutcome outcome = takeRequest(handler, request, trace);
  if (outcome == LineOutcome::kNoMemory) return outcome;
  if (!copyRequestInfo(handler.getRequestInfoList(), request, trace)) return LineOutcome::kNoMemory;
  return outcome;
}

}  // namespace

int cp_WaitForRequest(CPRequest** request) {
  TRACE_FUNCTION("cp_WaitForRequest");
  auto* record = static_cast<CPRequest*>(std::calloc(1, sizeof(CPRequest)));
  *request = record;
  if (record == nullptr) {
    TRACE_ERROR("malloc failed");
    return trace.result(CP_ERR_NO_MEMORY);
  }
  if (cpci::state != REG_COMPLETE_STATE) return trace.result(CP_ERR_STATE);
  for (;;) {
    // A skipped line leaves nothing behind for the next one.
    clearRequest(record);
    StringBuffer line(kLineCapacity);
    // The connection ended (the agent closed it, or a read failed, each
    // with its record): the session ends as on a shutdown.
    if (!cpci::connection->receive(line)) {
      record->type = CP_SHUTDOWN;
      break;
    }
    LineOutcome outcome = decodeLine(line.text(), record, trace);
    if (outcome == LineOutcome::kAccepted) break;
    if (outcome == LineOutcome::kNoMemory) {
      TRACE_ERROR("malloc failed");
      clearRequest(record);
      return trace.result(CP_ERR_NO_MEMORY);
    }
  }
  return trace.result(CP_OK);
}

void cp_FreeRequest(CPRequest* request) {
  if (request == nullptr) return;
  clearRequest(request);
  std::free(request);
}
