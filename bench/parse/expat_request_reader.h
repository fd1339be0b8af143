// SPDX-License-Identifier: Apache-2.0
// ExpatRequestReader: the parsing benchmark's yardstick. It fills the same
// request fields as ClientRequestXMLHandler, by the same rules, from the
// same request line, with libexpat doing the parsing; it offers the same
// getters, so that the two can be compared field by field. One expat parser
// serves every line (reset between lines, with a fixed hash salt: expat at
// its fastest); the fields are owned copies, released when the next line is
// read.
#ifndef KV_BENCH_EXPAT_REQUEST_READER_H
#define KV_BENCH_EXPAT_REQUEST_READER_H

#include <cstddef>
#include <expat.h>

#include "xml/request_info_list.h"

class ExpatRequestReader {
 public:
  ExpatRequestReader();
  ~ExpatRequestReader();
  ExpatRequestReader(const ExpatRequestReader&) = delete;
  ExpatRequestReader& operator=(const ExpatRequestReader&) = delete;

  // Reads one request line (without its line feed); false when expat finds
  // it not well-formed. The fields then hold what was read before the error.
  bool read(const char* line, size_t length);

  const char* getAttrGroup() const { return attrGroup_; }
  const char* getId() const { return id_; }
  const char* getRequestStartedID() const { return requestStartedID_; }
  const char* getSubnode() const { return subnode_; }
  const char* getTaskCommand() const { return taskCommand_; }
  const CPRequestInfo* getRequestInfoList() const { return requestInfoList_; }
  bool isDataRequest() const { return dataRequest_; }
  bool isTaskRequest() const { return taskRequest_; }
  bool isStartRequest() const { return startRequest_; }
  bool isStopRequest() const { return stopRequest_; }
  bool isShuttingDown() const { return shuttingDown_; }
  bool isShutdown() const { return shutdown_; }

 private:
  static void XMLCALL onStart(void* reader, const XML_Char* name, const XML_Char** attributes);
  void startElement(const char* name, const char** attributes);
  void addRequestInfo(const char** attributes);
  void clear();

  XML_Parser parser_;
  char* attrGroup_ = nullptr;
  char* taskCommand_ = nullptr;
  char* id_ = nullptr;
  char* requestStartedID_ = nullptr;
  char* subnode_ = nullptr;
  CPRequestInfo* requestInfoList_ = nullptr;
  CPRequestInfo* requestInfoTail_ = nullptr;
  bool dataRequest_ = false;
  bool taskRequest_ = false;
  bool startRequest_ = false;
  bool stopRequest_ = false;
  bool shuttingDown_ = false;
  bool shutdown_ = false;
};

#endif  // KV_BENCH_EXPAT_REQUEST_READER_H
