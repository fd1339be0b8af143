// SPDX-License-Identifier: Apache-2.0
// The release of a list of CPRequestInfo items as the request handler builds
// it and cp_FreeRequest gives it back: the library's own, beside the public
// record in request_info.h.
#ifndef KV_XML_REQUEST_INFO_LIST_H
#define KV_XML_REQUEST_INFO_LIST_H

#include "xml/request_info.h"

namespace cpci {

// Releases every item of the list starting at `first` with its four texts
// (allocated with malloc). Null is accepted.
void freeRequestInfoList(CPRequestInfo* first);

}  // namespace cpci

#endif  // KV_XML_REQUEST_INFO_LIST_H
