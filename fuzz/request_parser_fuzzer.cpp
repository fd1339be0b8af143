// SPDX-License-Identifier: Apache-2.0
// Feeds arbitrary bytes to the request parser with the request handler, as
// the library does with every line it receives, and reads every field back.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "platform/trace_control.h"
#include "xml/client_request_xml_handler.h"
#include "xml/xml_parser.h"

using namespace cpci;

namespace {

void discard(const char*, int, const char*, void*) {}

size_t readFields(const ClientRequestXMLHandler& handler) {
  size_t total = 0;
  const char* texts[] = {handler.getAttrGroup(), handler.getId(), handler.getRequestStartedID(),
                         handler.getSubnode(), handler.getTaskCommand()};
  for (const char* text : texts) total += text != nullptr ? std::strlen(text) : 0;
  for (const CPRequestInfo* item = handler.getRequestInfoList(); item != nullptr; item = item->next) {
    const char* itemTexts[] = {item->name, item->value, item->op, item->logOp};
    for (const char* text : itemTexts) total += text != nullptr ? std::strlen(text) : 0;
  }
  return total;
}

}  // namespace

// Every parse error writes an unconditional record; keep them off the output.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
  trace_control::setFlags(0);
  trace_control::setSink(discard, nullptr);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  char* line = static_cast<char*>(std::malloc(size + 1));
  if (line == nullptr) return 0;
  std::memcpy(line, data, size);
  line[size] = '\0';
  {
    ClientRequestXMLHandler handler;
    XMLParser parser(&handler);
    parser.parse(line);
    volatile size_t sink = readFields(handler);
    (void)sink;
  }
  std::free(line);
  return 0;
}
