/* SPDX-License-Identifier: Apache-2.0 */
/*
 * CPRequestInfo: one request filter item ("requestInfo" element) as the
 * request handler collects it and as the library hands it to providers in
 * CPRequest::requestInfo. Part of the public header <cpci/cpci.h>, which
 * includes it; C and C++ alike.
 */
#ifndef KV_XML_REQUEST_INFO_H
#define KV_XML_REQUEST_INFO_H

typedef struct CPRequestInfo {
  char* name;   /* owned copy, or null */
  char* value;  /* owned copy, or null */
  char* op;     /* owned copy, or null */
  char* logOp;  /* owned copy, or null */
  struct CPRequestInfo* next;
} CPRequestInfo;

#endif /* KV_XML_REQUEST_INFO_H */
