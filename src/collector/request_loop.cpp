// SPDX-License-Identifier: Apache-2.0
// The request loop: the serving phase of kv_client::main. It waits for one
// request at a time, hands data requests to the collection run, keeps the
// filter values of start requests for the data requests that follow, and
// ends on a shutdown, a failed wait or a request type it does not handle,
// closing the connection itself for the first and the last.
#include "collector/kv_client.h"

#include <cstring>

#include "collector/attribute_groups.h"

namespace kv_client {

namespace {

void resetStoredValues(CollectorContext& context) {
  storeValue(context.fam_uuid, kDefaultFamUuid);
  storeValue(context.rep_uuid, kDefaultRepUuid);
  storeValue(context.concat_text, kDefaultConcatText);
}

// Every start request resets all three stored values, whatever its group,
// and then takes the items of its own group: FAMUUID and REPUUID for Epoch,
// CONCAT for Packet_References. A later item of a name replaces an earlier.
void takeRequestInfo(CollectorContext& context, const CPRequest& request, TraceScope& trace) {
  resetStoredValues(context);
  int group = groupOfRequest(request.agData);
  int famUuidCount = 0;
  int concatCount = 0;
  for (const CPRequestInfo* item = request.requestInfo; item != nullptr; item = item->next) {
    if (item->name == nullptr || item->value == nullptr) continue;
    TRACE_DETAIL("Received datum name=%s with value=%s", item->name, item->value);
    if (group == kEpoch && std::strcmp(item->name, "FAMUUID") == 0) {
      storeValue(context.fam_uuid, item->value);
      ++famUuidCount;
    } else if (group == kEpoch && std::strcmp(item->name, "REPUUID") == 0) {
      storeValue(context.rep_uuid, item->value);
    } else if (group == kPacketReferences && std::strcmp(item->name, "CONCAT") == 0) {
      storeValue(context.concat_text, item->value);
      ++concatCount;
    }
  }
  // A start request without the group's items is normal: the defaults serve.
  if (group == kEpoch && famUuidCount == 0) TRACE_INFO("Received NO data for Epoch!");
  if (group == kPacketReferences && concatCount == 0) TRACE_INFO("Received NO data for Packet_References!");
}

void closeConnection(TraceScope& trace) {
  if (cp_CloseConnection() != 0) TRACE_ERROR("Failed to close connection");
}

void shutDown(CollectorContext& context, TraceScope& trace) {
  TRACE_DETAIL("Received CP_SHUTDOWN");
  context.shutdown_seen = true;
  closeConnection(trace);
}

// Handles one request; true when the loop ends with it.
bool handleRequest(CollectorContext& context, platform::CacheFolder& cacheFolder, const CPRequest& request,
                   TraceScope& trace) {
  switch (request.type) {
    case CP_COLLECTDATA:
      runCollection(context, cacheFolder, request, trace);
      return false;
    case CP_STARTREQUEST:
      takeRequestInfo(context, request, trace);
      return false;
    case CP_STOPREQUEST:
      return false;
    case CP_SHUTDOWN:
      shutDown(context, trace);
      return true;
    default: {
      char typeNumber[16];
      formText(typeNumber, sizeof typeNumber, "%d", request.type);
      TRACE_ERROR("Failed to recognize request type=%s", typeNumber);
      // The loop ends here, not the session: the connection is closed as
      // on a shutdown, but shutdown_seen stays as it is, so the
      // end-of-collection script does not run.
      closeConnection(trace);
      return true;
    }
  }
}

}  // namespace

void runRequestLoop(CollectorContext& context, TraceScope& trace) {
  // Held open from one data request to the next, and closed with the loop.
  platform::CacheFolder cacheFolder;
  bool stop_loop = false;
  while (!stop_loop) {
    CPRequest* request = nullptr;
    if (cp_WaitForRequest(&request) != 0 || request == nullptr) {
      TRACE_ERROR("Error in cp_WaitForRequest");
      stop_loop = true;
      context.shutdown_seen = true;
      cp_FreeRequest(request);
      continue;
    }
    stop_loop = handleRequest(context, cacheFolder, *request, trace);
    TRACE_DETAIL("Freeing request");
    cp_FreeRequest(request);
  }
}

}  // namespace kv_client
