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

#include <cstddef>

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
  CP_ERR_ARGUMENT = -11,    // an argument out of its range (streamed responses)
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

// Streamed data responses, for responses too large to hold: the response
// of an open data request id is begun, fed with rows or with cache text, and
// ended, and goes out in pieces while it is fed, so that memory stays flat
// whatever its size. The bytes on the wire are those the buffered calls
// above would send for the same rows. Rows already set for the id with
// cp_SetAttributeValues come first. Until the stream ends, the id is
// answered through it alone (the buffered calls refuse it), and the thread
// that feeds it sends nothing else on the connection: from its first byte to
// its last the response holds the connection.
//
// A response that has begun to go out cannot become an error response: a
// stream that must fail after that is cut (cp_AbandonDataResponse), which
// shuts the connection down, so that the agent never takes a cut response for
// a whole one. Nothing goes out before a piece is full (256 KiB), so a
// response smaller than that still has every outcome open until it ends.
// A stream whose connection is closed (cp_CloseConnection) takes nothing
// more (-5) and is still ended or abandoned by its caller, which releases
// it.
struct CPDataStream;

// Cache text: lines of fields separated by ";", one line a row. A line ends
// at its line feed; a line longer than 4095 bytes is read in pieces of 4095,
// each one a line; as text a line ends at its first NUL byte. A line without
// ";" is no row. The first columns - 1 fields are the texts before the first
// columns - 1 separators; the last field is everything after the last of
// them, without carriage returns and line feeds (so further ";" belong to
// it). A line with fewer separators fills one leading column per separator
// and gives its rest to the last column; the columns between are empty.
// Each field is cut to its column's width, the last one after its carriage
// returns are dropped.
enum : int { CP_MAX_CACHE_COLUMNS = 64 };
struct CPCacheLayout {
  int columns;                        // fields a line, 2 to CP_MAX_CACHE_COLUMNS
  const int* widths;                  // the most bytes each column keeps, held to 0..1023
  const char* const* trailingValues;  // values written after each line's fields; may be null
  int trailingCount;
  // Called with each line as it is cut (its line feed included), before its
  // row is written, until the text ends; may be null.
  void (*lineCut)(const char* line, size_t length, void* context);
  void* context;
};

// Begins the response of the open data request `id`. `layout` (copied; may
// be null for a stream fed with rows alone) says how cache text is cut;
// `sizeHint` is the size of the cache text to come when known (0 otherwise),
// which sizes the stream's buffers. Sends nothing. 0 with *stream set; -4,
// -9 (also for an id that is streamed already), -10, or -11 for a layout out
// of range, with *stream null.
int cp_BeginDataResponse(const char* id, const CPCacheLayout* layout, long long sizeHint, CPDataStream** stream);
// Adds one row, as cp_SetAttributeValues does.
int cp_StreamAttributeValues(CPDataStream* stream, const char* const* values, int count);
// The stream's room for the next cache text: a place and its size in bytes
// (at least 1), which the caller fills and then hands over with
// cp_StreamCacheText. Null for a stream begun without a layout, after its
// text ended, and when a failed call left no room.
char* cp_CacheTextSpace(CPDataStream* stream, size_t* room);
// Takes the first `length` bytes of the room as the next cache text and
// adds the rows of its whole lines; a line that goes on past them waits for
// the next text, or for the end.
int cp_StreamCacheText(CPDataStream* stream, size_t length);
// Ends the cache text: its last line, if it has no line feed, becomes a
// row. No text is taken after it, and the layout's lineCut is not called
// any more (its context need not live longer).
int cp_EndCacheText(CPDataStream* stream);
// The results of the four calls above: 0; -10 when there was no memory
// (the stream stays, to be abandoned); -5 once a piece could not be sent;
// -11 for text beyond the room, or after its end.
//
// Ends the response: the cache text is ended, if it was not, the response
// is closed and its rest sent, and the id is closed. 0; -5 when a piece could not be sent (the id is closed all the
// same); -10 after a failed feeding call, when the stream stays open to be
// abandoned.
int cp_EndDataResponse(CPDataStream* stream);
// Ends the stream with `resultCode`: when nothing has gone out, the rows are
// dropped and the error response is sent, as cp_SendError does (its
// result); once a piece has gone out, the response is cut and the connection
// shut down (-5). The id is closed either way.
int cp_AbandonDataResponse(CPDataStream* stream, int resultCode);

// Events for a registered group, which answer no request, and task
// results, which close the task's id (also when the send fails). A data id
// that a stream answers is refused (CP_ERR_ID_NOT_OPEN): the stream closes
// it.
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
