// SPDX-License-Identifier: Apache-2.0
// Releasing lists of request filter items (CPRequestInfo), shared by the
// request handler and the library's cp_FreeRequest. Private to the library.
#ifndef KV_XML_REQUEST_INFO_LIST_H
#define KV_XML_REQUEST_INFO_LIST_H

#include "xml/request_info.h"

// Releases every item of the list starting at `first` with its four texts
// (allocated with malloc). Null is accepted.
void freeRequestInfoList(CPRequestInfo* first);

#endif  // KV_XML_REQUEST_INFO_LIST_H
