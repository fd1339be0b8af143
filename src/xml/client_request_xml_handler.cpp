// SPDX-License-Identifier: Apache-2.0
// ClientRequestXMLHandler: the request vocabulary of the agent. Each element
// of a request line sets its flag and copies the attributes it carries into
// the handler's own fields, which the library's request intake reads after
// the parse.
#include "client_request_xml_handler.h"

#include <cstdlib>
#include <cstring>

#include "foundation/string_buffer.h"
#include "foundation/string_map.h"
#include "foundation/trace_scope.h"
#include "xml/request_info_list.h"

namespace cpci {

KV_TRACE_UNIT();

namespace {

const char* attribute(const StringMap& attributes, const char* name) {
  return static_cast<const char*>(attributes.lookup(name));
}

// A copy of `text` (null stays null); a copy that cannot be had is written to
// the trace and leaves the field absent.
char* copyText(const char* text, const char* what, TraceScope& trace) {
  if (text == nullptr) return nullptr;
  char* copy = strdup(text);
  if (copy == nullptr) TRACE_ERROR("No memory to copy %s", what);
  return copy;
}

// `field` becomes a copy of `text`, or absent when `text` is null.
void replaceText(char*& field, const char* text, const char* what, TraceScope& trace) {
  std::free(field);
  field = copyText(text, what, trace);
}

// True when `value` reads "TRUE" once every lower-case letter is upper case.
bool isTrueWord(const char* value) {
  if (value == nullptr) return false;
  StringBuffer upper(value);
  upper.toUpper();
  return upper.text() != nullptr && std::strcmp(upper.text(), "TRUE") == 0;
}

}  // namespace

ClientRequestXMLHandler::ClientRequestXMLHandler() {
  TRACE_FUNCTION("ClientRequestXMLHandler::ClientRequestXMLHandler");
}

ClientRequestXMLHandler::~ClientRequestXMLHandler() {
  TRACE_FUNCTION("ClientRequestXMLHandler::~ClientRequestXMLHandler");
  std::free(attrGroup_);
  std::free(taskCommand_);
  std::free(id_);
  std::free(requestStartedID_);
  std::free(subnode_);
  freeRequestInfoList(requestInfoList_);
}

void ClientRequestXMLHandler::startElement(const char* name, const StringMap& attributes) {
  TRACE_FUNCTION("ClientRequestXMLHandler::startElement");
  const char* subnode = attribute(attributes, "subnode");
  if (subnode != nullptr) replaceText(subnode_, subnode, "subnode", trace);

  if (std::strcmp(name, "dataRequest") == 0) {
    dataRequest_ = true;
    recordId(attributes, trace);
    const char* started = attribute(attributes, "requestStartedID");
    if (started != nullptr) {
      replaceText(requestStartedID_, started, "requestStartedID", trace);
    } else {
      TRACE_DETAIL("requestStartedID is null");
    }
  } else if (std::strcmp(name, "taskRequest") == 0) {
    TRACE_DETAIL("received task request");
    taskRequest_ = true;
    recordId(attributes, trace);
  } else if (std::strcmp(name, "attrGroup") == 0) {
    replaceText(attrGroup_, attribute(attributes, "name"), "attrGroup", trace);
  } else if (std::strcmp(name, "task") == 0) {
    replaceText(taskCommand_, attribute(attributes, "command"), "taskCommand", trace);
  } else if (std::strcmp(name, "startRequestInfo") == 0) {
    TRACE_DETAIL("request started");
    startRequest_ = true;
    const char* started = attribute(attributes, "requestStartedID");
    if (started != nullptr) {
      replaceText(requestStartedID_, started, "requestStartedID", trace);
    } else {
      TRACE_DETAIL("request started - requestStartedID is null");
    }
    replaceText(attrGroup_, attribute(attributes, "ag"), "attrGroup", trace);
  } else if (std::strcmp(name, "stopRequestInfo") == 0) {
    TRACE_DETAIL("request stopped");
    stopRequest_ = true;
    replaceText(requestStartedID_, attribute(attributes, "requestStartedID"), "requestStartedID", trace);
    replaceText(attrGroup_, attribute(attributes, "ag"), "attrGroup", trace);
    shuttingDown_ = isTrueWord(attribute(attributes, "shuttingDown"));
  } else if (std::strcmp(name, "requestInfo") == 0) {
    appendRequestInfo(attributes, trace);
  } else if (std::strcmp(name, "shutdown") == 0) {
    shutdown_ = true;
    shuttingDown_ = true;
  } else {
    TRACE_DETAIL("unknown element:<%s>", name);
  }
}

void ClientRequestXMLHandler::recordId(const StringMap& attributes, TraceScope& trace) {
  const char* id = attribute(attributes, "id");
  if (id == nullptr) {
    TRACE_DETAIL("id is null");
    return;
  }
  replaceText(id_, id, "id", trace);
}

// One filter item, appended at the tail so that a line of many items costs
// no walk of the list.
void ClientRequestXMLHandler::appendRequestInfo(const StringMap& attributes, TraceScope& trace) {
  TRACE_DETAIL("request filter info");
  auto* item = static_cast<CPRequestInfo*>(std::calloc(1, sizeof(CPRequestInfo)));
  if (item == nullptr) {
    TRACE_ERROR("No memory for a request filter item");
    return;
  }
  const char* name = attribute(attributes, "name");
  const char* value = attribute(attributes, "value");
  if (name == nullptr) TRACE_DETAIL("request filter info - name is null");
  if (value == nullptr) TRACE_DETAIL("request filter info - value is null");
  item->name = copyText(name, "requestInfo name", trace);
  item->value = copyText(value, "requestInfo value", trace);
  item->op = copyText(attribute(attributes, "op"), "requestInfo op", trace);
  item->logOp = copyText(attribute(attributes, "logOp"), "requestInfo logOp", trace);
  if (requestInfoTail_ == nullptr) {
    requestInfoList_ = item;
  } else {
    requestInfoTail_->next = item;
  }
  requestInfoTail_ = item;
  TRACE_DETAIL("received requestInfo %s, val %s", printable(item->name), printable(item->value));
}

void ClientRequestXMLHandler::endElement(const char*) {
  TRACE_FUNCTION("ClientRequestXMLHandler::endElement");
}

void ClientRequestXMLHandler::fatalError(const char* message) {
  TRACE_FUNCTION("ClientRequestXMLHandler::fatalError");
  TRACE_ALWAYS(TRC_SEVERITY_ERROR, "Client request parse error found: %s\n", printable(message));
}

const char* ClientRequestXMLHandler::getAttrGroup() const {
  TRACE_FUNCTION("ClientRequestXMLHandler::getAttrGroup");
  return attrGroup_;
}

}  // namespace cpci
