// SPDX-License-Identifier: Apache-2.0
// The provider client library: the agent protocol as plain cp_ calls over one
// process-wide state. This is the one header a provider includes.
//
// Order of use: cp_setPort (optional), cp_ConnectToAgent, cp_RegisterAttrGroup
// once per group, cp_RegistrationComplete; then cp_WaitForRequest /
// cp_FreeRequest and the responses; last cp_CloseConnection.
// Every call reports through its result: 0, or one of the CP_ERR_ codes.
#ifndef KV_CPCI_CPCI_H
#define KV_CPCI_CPCI_H

#include "xml/request_info.h"

// Results.
enum : int {
  CP_OK = 0,
  CP_ERR_NO_PORT = -1,      // CP_PORT not set and cp_setPort not called
  CP_ERR_CONNECT = -2,      // the connection failed to open
  CP_ERR_STATE = -4,        // wrong connection state (or no memory for a group)
  CP_ERR_WRITE = -5,        // writing a message to the agent failed
  CP_ERR_NO_GROUP = -8,     // no group registered with the given agData
  CP_ERR_ID_NOT_OPEN = -9,  // the request id is not open
  CP_ERR_NO_MEMORY = -10,
};

// Request types.
enum : int {
  CP_SHUTDOWN = 0,
  CP_COLLECTDATA = 1,
  CP_TASK = 2,
  CP_STARTREQUEST = 3,
  CP_STOPREQUEST = 4,
};

// One request, handed out by cp_WaitForRequest and freed with
// cp_FreeRequest. It holds copies only; agData is the caller's pointer.
struct CPRequest {
  void* agData;              // data, start and stop requests
  int type;
  char* id;                  // data and task requests
  char* requestStartedID;    // data, start and stop requests, when given
  CPRequestInfo* requestInfo;
  char* taskCommand;         // task requests
  bool shuttingDown;         // stop requests
  char* subnode;             // when the line names one
};

// Connection and registration.
void cp_setPort(int port);
int cp_ConnectToAgent();
int cp_RegisterAttrGroup(const char* name, int version, void* agData);
int cp_RegistrationComplete();
int cp_CloseConnection();

// Requests. cp_WaitForRequest blocks until a usable request line arrives
// (lines for unregistered groups, without an id where one is needed, with
// an id that is still open, or of no known kind are skipped); a broken
// connection comes out as CP_SHUTDOWN. The ids of data and task requests
// stay open until answered. The record is handed out on every result and
// must be freed.
//
// Threads of a provider may send responses and events at the same time:
// each message goes out whole, in the order in which the calls came to send
// it. Calls for one group's open ids are not run at the same time.
int cp_WaitForRequest(CPRequest** request);
void cp_FreeRequest(CPRequest* request);

// Data responses for an open data request id: rows, then the response, or
// an error response instead; either closes the id. The id of a task request
// is refused (CP_ERR_ID_NOT_OPEN) and stays open for cp_SendTaskRC.
int cp_SetAttributeValues(const char* const* values, int count, const char* id);
int cp_SendData(const char* id);
int cp_SendError(int resultCode, const char* id);

// Events for a registered group, which answer no request, and task
// results, which close the task's id (also when the send fails).
int cp_SendEventData(const char* const* values, int count, void* agData, const char* subnode);
int cp_SendEventData(const char* const* values, int count, void* agData);
int cp_SendEventError(int resultCode, void* agData, const char* subnode);
int cp_SendEventError(int resultCode, void* agData);
int cp_SendTaskRC(int resultCode, const char* id);

// Configuration, from the environment or from the property table. The
// returned texts are borrowed.
const char* cp_GetConfigurationProperty(const char* name);
const char* cp_GetSubnodeConfigurationProperty(const char* name, const char* type, const char* key);

#endif  // KV_CPCI_CPCI_H
