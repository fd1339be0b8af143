// SPDX-License-Identifier: Apache-2.0
// ClientRequestXMLHandler: turns one request line from the agent into flat
// request fields while XMLParser reads it. It looks only at each element's
// name and attributes, never at nesting; where two elements set the same
// field the later one wins. It owns copies of every text and item it keeps.
//
// Vocabulary: dataRequest(id, requestStartedID), taskRequest(id),
// attrGroup(name), task(command), startRequestInfo(requestStartedID, ag),
// stopRequestInfo(requestStartedID, ag, shuttingDown),
// requestInfo(name, value, op, logOp), shutdown; any element may carry
// "subnode".
//
// A copy or an item that cannot be allocated is left out (the field or item
// is absent) and an error record says so; the parse goes on.
#ifndef KV_XML_CLIENT_REQUEST_XML_HANDLER_H
#define KV_XML_CLIENT_REQUEST_XML_HANDLER_H

#include "xml/request_info.h"
#include "xml/xml_handler.h"

namespace cpci {

class TraceScope;

class ClientRequestXMLHandler : public XMLHandler {
 public:
  ClientRequestXMLHandler();
  ~ClientRequestXMLHandler() override;
  ClientRequestXMLHandler(const ClientRequestXMLHandler&) = delete;
  ClientRequestXMLHandler& operator=(const ClientRequestXMLHandler&) = delete;

  void startElement(const char* name, const StringMap& attributes) override;
  void endElement(const char* name) override;
  // Writes the parse error to the trace, unconditionally; every field stays
  // as it was.
  void fatalError(const char* message) override;

  // The handler's own texts and items: valid while the handler lives.
  // Only getAttrGroup writes trace events.
  const char* getAttrGroup() const;
  const char* getId() const { return id_; }
  const char* getRequestStartedID() const { return requestStartedID_; }
  const char* getSubnode() const { return subnode_; }
  const char* getTaskCommand() const { return taskCommand_; }
  const CPRequestInfo* getRequestInfoList() const { return requestInfoList_; }
  // Hand the copy over: the caller frees it, and the handler's field is
  // absent afterwards.
  char* takeId() { return take(id_); }
  char* takeRequestStartedID() { return take(requestStartedID_); }
  char* takeSubnode() { return take(subnode_); }
  char* takeTaskCommand() { return take(taskCommand_); }
  bool isDataRequest() const { return dataRequest_; }
  bool isTaskRequest() const { return taskRequest_; }
  bool isStartRequest() const { return startRequest_; }
  bool isStopRequest() const { return stopRequest_; }
  bool isShuttingDown() const { return shuttingDown_; }
  bool isShutdown() const { return shutdown_; }

 private:
  static char* take(char*& field) {
    char* taken = field;
    field = nullptr;
    return taken;
  }
  // Helpers of startElement; they write their records in its name.
  void recordId(const StringMap& attributes, TraceScope& trace);
  void appendRequestInfo(const StringMap& attributes, TraceScope& trace);

  char* attrGroup_ = nullptr;
  char* taskCommand_ = nullptr;
  char* id_ = nullptr;
  char* requestStartedID_ = nullptr;
  char* subnode_ = nullptr;
  CPRequestInfo* requestInfoList_ = nullptr;
  CPRequestInfo* requestInfoTail_ = nullptr;  // appends without walking the list
  bool dataRequest_ = false;
  bool taskRequest_ = false;
  bool startRequest_ = false;
  bool stopRequest_ = false;
  bool shuttingDown_ = false;
  bool shutdown_ = false;
};

}  // namespace cpci

#endif  // KV_XML_CLIENT_REQUEST_XML_HANDLER_H
