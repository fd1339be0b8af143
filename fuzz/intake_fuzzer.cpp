// SPDX-License-Identifier: Apache-2.0
// Feeds an arbitrary byte stream from the agent's side of a real loopback
// connection to the request intake: per input the library connects and
// registers the collector's groups, the test agent writes the bytes and
// closes, and the provider loop takes every request that cp_WaitForRequest
// hands out, answers it and frees it, until the CP_SHUTDOWN that the closed
// connection must end in.
//
// Checks, besides the sanitizers: every request is of a known type and has
// what its type needs; every data or task id is open until it is answered and
// closed after; a task id is never taken for a data request.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "collector/attribute_groups.h"
#include "collector_connection.h"
#include "cpci/cpci.h"

namespace {

// Larger streams would fill the socket buffers before the library reads:
// the agent writes them all before the library runs.
constexpr size_t kMaxStream = 64 * 1024;
constexpr int kMaxValues = 16;

TestAgent* agent = nullptr;

bool answered(int rc) { return rc == CP_OK || rc == CP_ERR_WRITE; }

// Rows made of the request's filter values (escaping gets the agent's
// bytes), or an error response, by turns.
void answerDataRequest(const CPRequest& request, int turn) {
  require(request.id != nullptr, "data request id");
  require(kv_client::groupOfRequest(request.agData) >= 0, "data request group");
  if (turn % 2 == 1) {
    require(answered(cp_SendError(turn, request.id)), "error response");
  } else {
    const char* values[kMaxValues];
    int count = 0;
    for (const CPRequestInfo* item = request.requestInfo; item != nullptr && count < kMaxValues; item = item->next) {
      values[count++] = item->value;
    }
    // A row has at least one value.
    if (count == 0) values[count++] = "";
    require(cp_SetAttributeValues(values, count, request.id) == CP_OK, "row accepted");
    require(answered(cp_SendData(request.id)), "data response");
  }
  require(cp_SendData(request.id) == CP_ERR_ID_NOT_OPEN, "data request id closed");
}

void answerTask(const CPRequest& request) {
  require(request.id != nullptr && request.agData == nullptr, "task request");
  const char* value = "v";
  require(cp_SetAttributeValues(&value, 1, request.id) == CP_ERR_ID_NOT_OPEN, "task id refused for rows");
  require(answered(cp_SendTaskRC(0, request.id)), "task response");
  require(cp_SendTaskRC(0, request.id) == CP_ERR_ID_NOT_OPEN, "task id closed");
}

void checkRequestInfo(const CPRequest& request) {
  for (const CPRequestInfo* item = request.requestInfo; item != nullptr; item = item->next) {
    require(item->name != nullptr && item->value != nullptr, "filter item has name and value");
  }
}

// Takes requests until CP_SHUTDOWN.
void serveUntilShutdown() {
  for (int turn = 0;; ++turn) {
    CPRequest* request = nullptr;
    require(cp_WaitForRequest(&request) == CP_OK && request != nullptr, "request handed out");
    checkRequestInfo(*request);
    int type = request->type;
    switch (type) {
      case CP_COLLECTDATA:
        answerDataRequest(*request, turn);
        break;
      case CP_TASK:
        answerTask(*request);
        break;
      case CP_STARTREQUEST:
      case CP_STOPREQUEST:
        require(kv_client::groupOfRequest(request->agData) >= 0, "start or stop request group");
        break;
      case CP_SHUTDOWN:
        break;
      default:
        require(false, "known request type");
    }
    cp_FreeRequest(request);
    if (type == CP_SHUTDOWN) return;
  }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  silenceTrace();
  agent = new TestAgent();
  require(agent->listening(), "test agent listening");
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > kMaxStream) return 0;
  require(connectAsCollector(*agent), "connection to the test agent");
  require(agent->send(std::string(reinterpret_cast<const char*>(data), size)), "stream written");
  agent->closeConnection();
  serveUntilShutdown();
  cp_CloseConnection();
  return 0;
}
