// SPDX-License-Identifier: Apache-2.0
// CPRequestInfo: one request filter item ("requestInfo" element) as the
// request handler collects it and as the library hands it to providers in
// CPRequest::requestInfo.
#ifndef KV_XML_REQUEST_INFO_H
#define KV_XML_REQUEST_INFO_H

struct CPRequestInfo {
  char* name;   // owned copy, or null
  char* value;  // owned copy, or null
  char* op;     // owned copy, or null
  char* logOp;  // owned copy, or null
  CPRequestInfo* next;
};

#endif  // KV_XML_REQUEST_INFO_H
