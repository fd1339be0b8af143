// SPDX-License-Identifier: Apache-2.0
// Releasing request filter item lists, shared by the request handler and the
// library's cp_FreeRequest.
#include "request_info_list.h"

#include <cstdlib>

namespace cpci {

void freeRequestInfoList(CPRequestInfo* first) {
  while (first != nullptr) {
    CPRequestInfo* following = first->next;
    std::free(first->name);
    std::free(first->value);
    std::free(first->op);
    std::free(first->logOp);
    std::free(first);
    first = following;
  }
}

}  // namespace cpci
