// SPDX-License-Identifier: Apache-2.0
// Request fields from libexpat's start-element callbacks, by the request
// handler's rules: "subnode" from any element, then by element name.
#include "expat_request_reader.h"

#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <strings.h>

#include "xml/request_info_list.h"

using namespace cpci;

namespace {

// A fixed salt spares expat the random one (a getrandom call) per line.
constexpr unsigned long kHashSalt = 0x4b56u;

// Expat passes attributes as a null-terminated array of name/value pairs, so the walk steps by two
// and returns the value of the first matching name, or null. For example, {"id", "1001",
// "requestStartedID", "s17", null} asked for "requestStartedID" gives "s17".
const char* attributeOf(const char** attributes, const char* name) {
  for (; attributes[0] != nullptr; attributes += 2) {
    if (std::strcmp(attributes[0], name) == 0) return attributes[1];
  }
  return nullptr;
}

// Replaces `*field` with a copy of `value` (null for none).
void replaceWithCopy(char** field, const char* value) {
  // Freeing first keeps each field the sole owner of one heap copy, and fields start out null.
  // Copying is needed because expat's strings last only through the callback.
  std::free(*field);
  *field = value != nullptr ? strdup(value) : nullptr;
}

// Replaces `*field` only when `value` is given.
void replaceIfGiven(char** field, const char* value) {
  // An element without the attribute leaves the earlier value in place, so a subnode from an outer
  // element survives inner elements that lack one.
  if (value != nullptr) replaceWithCopy(field, value);
}

}  // namespace

ExpatRequestReader::ExpatRequestReader() : parser_(XML_ParserCreate(nullptr)) {}

ExpatRequestReader::~ExpatRequestReader() {
  // Owned copies and the info list are released before the parser they came from is freed.
  clear();
  XML_ParserFree(parser_);
}

void ExpatRequestReader::clear() {
  // Passing null frees each field and leaves it null. The tail is reset along with the head so
  // that the next addRequestInfo starts a fresh list.
  for (char** field : {&attrGroup_, &taskCommand_, &id_, &requestStartedID_, &subnode_}) replaceWithCopy(field, nullptr);
  freeRequestInfoList(requestInfoList_);
  requestInfoList_ = requestInfoTail_ = nullptr;
  dataRequest_ = taskRequest_ = startRequest_ = stopRequest_ = shuttingDown_ = shutdown_ = false;
}

bool ExpatRequestReader::read(const char* line, size_t length) {
  clear();
  // Resetting drops the handlers and user data, so they are set again below on every line; the
  // salt must be set after the reset and before parsing starts.
  XML_ParserReset(parser_, nullptr);
  XML_SetHashSalt(parser_, kHashSalt);
  XML_SetUserData(parser_, this);
  XML_SetStartElementHandler(parser_, onStart);
  // XML_TRUE marks this as the final chunk, so a line cut off inside an element fails here.
  return XML_Parse(parser_, line, static_cast<int>(length), XML_TRUE) == XML_STATUS_OK;
}

void XMLCALL ExpatRequestReader::onStart(void* reader, const XML_Char* name, const XML_Char** attributes) {
  static_cast<ExpatRequestReader*>(reader)->startElement(name, attributes);
}

void ExpatRequestReader::startElement(const char* name, const char** attributes) {
  // Subnode is read from every element before the dispatch by name, so the last element that
  // carries it wins.
  replaceIfGiven(&subnode_, attributeOf(attributes, "subnode"));
  if (std::strcmp(name, "dataRequest") == 0) {
    dataRequest_ = true;
    replaceIfGiven(&id_, attributeOf(attributes, "id"));
    replaceIfGiven(&requestStartedID_, attributeOf(attributes, "requestStartedID"));
  } else if (std::strcmp(name, "taskRequest") == 0) {
    taskRequest_ = true;
    replaceIfGiven(&id_, attributeOf(attributes, "id"));
  } else if (std::strcmp(name, "attrGroup") == 0) {
    // Unlike the id fields, attrGroup and command are replaced outright, so an element without the
    // attribute clears them.
    replaceWithCopy(&attrGroup_, attributeOf(attributes, "name"));
  } else if (std::strcmp(name, "task") == 0) {
    replaceWithCopy(&taskCommand_, attributeOf(attributes, "command"));
  } else if (std::strcmp(name, "startRequestInfo") == 0) {
    startRequest_ = true;
    replaceIfGiven(&requestStartedID_, attributeOf(attributes, "requestStartedID"));
    replaceWithCopy(&attrGroup_, attributeOf(attributes, "ag"));
  } else if (std::strcmp(name, "stopRequestInfo") == 0) {
    stopRequest_ = true;
    replaceWithCopy(&requestStartedID_, attributeOf(attributes, "requestStartedID"));
    replaceWithCopy(&attrGroup_, attributeOf(attributes, "ag"));
    const char* shuttingDown = attributeOf(attributes, "shuttingDown");
    // Any value other than TRUE in any letter case, or no attribute at all, counts as false.
    shuttingDown_ = shuttingDown != nullptr && strcasecmp(shuttingDown, "TRUE") == 0;
  } else if (std::strcmp(name, "requestInfo") == 0) {
    addRequestInfo(attributes);
  } else if (std::strcmp(name, "shutdown") == 0) {
    shutdown_ = shuttingDown_ = true;
  }
}

void ExpatRequestReader::addRequestInfo(const char** attributes) {
  // calloc leaves next and the four strings null, so replaceWithCopy's free is harmless. If the
  // allocation fails, the item is dropped and parsing goes on.
  CPRequestInfo* item = static_cast<CPRequestInfo*>(std::calloc(1, sizeof(CPRequestInfo)));
  if (item == nullptr) return;
  replaceWithCopy(&item->name, attributeOf(attributes, "name"));
  replaceWithCopy(&item->value, attributeOf(attributes, "value"));
  replaceWithCopy(&item->op, attributeOf(attributes, "op"));
  replaceWithCopy(&item->logOp, attributeOf(attributes, "logOp"));
  // The tail pointer appends in document order without walking the list.
  if (requestInfoTail_ == nullptr) {
    requestInfoList_ = item;
  } else {
    requestInfoTail_->next = item;
  }
  requestInfoTail_ = item;
}
