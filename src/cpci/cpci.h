/* SPDX-License-Identifier: Apache-2.0 */
/*
 * The provider client library: the agent protocol as plain cp_ calls over
 * one process-wide state. This is the one header a provider includes; it
 * compiles as C99 and as C++, and every call has C linkage (the two short
 * forms of the event calls are C++ overloads: see there).
 *
 * Order of use: cp_setPort and cp_SetConnectAttempts (optional),
 * cp_ConnectToAgent, cp_RegisterAttrGroup once per group,
 * cp_RegistrationComplete; then cp_WaitForRequest / cp_FreeRequest and the
 * responses; last cp_CloseConnection. Every call reports through its
 * result: 0, or one of the CP_ERR_ codes, which cp_ResultText puts in words.
 *
 * Connecting: the agent listens on 127.0.0.1, on the port given with
 * cp_setPort or else read from the environment variable CP_PORT. A connect
 * makes up to 4 attempts (cp_SetConnectAttempts: 1 to 10), each failed one
 * followed by a sleep of 2, 4, 8, 16, ... seconds, the last of them before
 * it gives up: with no agent listening, cp_ConnectToAgent returns -2 after
 * about 2 + 4 + 8 + 16 = 30 seconds (2 seconds with one attempt; n attempts
 * take 2^(n+1) - 2 seconds).
 *
 * Texts on the wire: the bytes of every text are written as they are; no
 * character set is converted. Attribute values (rows of data responses and
 * events), request ids and subnodes are escaped for XML in exactly six
 * characters: & < > " ' and line feed become &amp; &lt; &gt; &quot; &apos;
 * and &#10;. Every other byte, carriage return, tab, other control
 * characters and bytes above 127 included, reaches the agent unchanged; a
 * value ends at its first NUL byte. Group names are written unescaped,
 * which is why cp_RegisterAttrGroup refuses a name that would need it.
 *
 * Texts and pointers: the library copies every text it keeps and keeps no
 * pointer to a caller's text or array after a call returns (agData excepted:
 * an opaque tag that it hands back and compares, never reads or frees). The
 * texts it hands out are borrowed as each call says.
 *
 * Threads: any thread may make any call, with these exceptions. The calls
 * for one request id (cp_SetAttributeValues, cp_SendData, cp_SendError,
 * cp_BeginDataResponse, cp_SendTaskRC) and the calls on one data stream are
 * made by one thread at a time. Every message goes out whole, in the order
 * in which the calls came to send it; threads that answer ids of one group
 * at the same time do not disturb each other's rows. A thread that holds
 * the connection for a data stream that it streams gets CP_ERR_STATE at
 * once from any other call that would send (it would wait for itself), and
 * so does a close or connect made from inside a library call (a layout's
 * lineCut). cp_CloseConnection may be called while other threads wait,
 * send or stream: it shuts the connection down, which ends every such call
 * at once (a wait hands out CP_SHUTDOWN, as for a dropped connection; a
 * send returns CP_ERR_WRITE; a stream takes nothing more, CP_ERR_WRITE),
 * and releases the library state once the last of them has returned; calls
 * made after it find the library closed (CP_ERR_STATE). Configuration
 * queries may run in any thread while no thread changes the environment.
 *
 * Misuse is refused with a code and an error record in the trace, never
 * with a crash: a null pointer where a text, an array or an out pointer is
 * required, or a number out of its range, is CP_ERR_ARGUMENT.
 */
#ifndef KV_CPCI_CPCI_H
#define KV_CPCI_CPCI_H

#include <stddef.h>
#ifndef __cplusplus
#include <stdbool.h>
#endif

#include "xml/request_info.h"

/* The library's version: the header's, and cp_LibraryVersion() the one
 * linked. CPCI_VERSION_NUMBER is 0xMMmmpp, for comparisons. */
#define CPCI_VERSION_MAJOR 0
#define CPCI_VERSION_MINOR 1
#define CPCI_VERSION_PATCH 0
#define CPCI_VERSION "0.1.0"
#define CPCI_VERSION_NUMBER ((CPCI_VERSION_MAJOR << 16) | (CPCI_VERSION_MINOR << 8) | CPCI_VERSION_PATCH)

/* The calls that the shared library exports; everything else in it is
 * hidden. */
#if defined(__GNUC__) && !defined(_WIN32)
#define CPCI_API __attribute__((visibility("default")))
#else
#define CPCI_API
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* Results. */
enum {
  CP_OK = 0,
  CP_ERR_NO_PORT = -1,      /* CP_PORT not set and cp_setPort not called */
  CP_ERR_CONNECT = -2,      /* the connection failed to open */
  CP_ERR_STATE = -4,        /* wrong connection state, the calling thread holds the
                               connection for a data stream, or no memory for a group */
  CP_ERR_WRITE = -5,        /* writing a message to the agent failed, or the
                               connection was shut down */
  CP_ERR_NO_GROUP = -8,     /* no group registered with the given agData */
  CP_ERR_ID_NOT_OPEN = -9,  /* the request id is not open for this call */
  CP_ERR_NO_MEMORY = -10,
  CP_ERR_ARGUMENT = -11     /* an argument missing or out of its range */
};

/* Request types. */
enum {
  CP_SHUTDOWN = 0,
  CP_COLLECTDATA = 1,
  CP_TASK = 2,
  CP_STARTREQUEST = 3,
  CP_STOPREQUEST = 4
};

/* One request, handed out by cp_WaitForRequest and freed with
 * cp_FreeRequest. It holds copies only, which live until it is freed (its
 * id also after the id was answered); agData is the caller's pointer. */
typedef struct CPRequest {
  void* agData;              /* data, start and stop requests */
  int type;
  char* id;                  /* data and task requests */
  char* requestStartedID;    /* data, start and stop requests, when given */
  CPRequestInfo* requestInfo;
  char* taskCommand;         /* task requests */
  bool shuttingDown;         /* stop requests */
  char* subnode;             /* when the line names one */
} CPRequest;

/* Words for a result code of this library: a short text that lives as long
 * as the process; for a code that is not one of the library's (a
 * provider's own result codes included) "not a result code of the library".
 * Never null. */
CPCI_API const char* cp_ResultText(int resultCode);
/* The version of the library linked, as CPCI_VERSION: "0.1.0". */
CPCI_API const char* cp_LibraryVersion(void);

/* Connection and registration. */

/* Sets the agent's port for the connects to come (CP_PORT is then not
 * read). 0; CP_ERR_ARGUMENT for a port outside 1..65535, which leaves the
 * port as it was. */
CPCI_API int cp_setPort(int port);
/* Sets how many times each later connect tries (default 4): 0;
 * CP_ERR_ARGUMENT outside 1..10, which leaves it as it was. */
CPCI_API int cp_SetConnectAttempts(int attempts);
/* Connects to the agent (see above for the attempts and their time), when
 * the library is closed. 0 connected; CP_ERR_NO_PORT; CP_ERR_CONNECT, also
 * when another thread closed the library meanwhile; CP_ERR_STATE while
 * connected (the session stays as it is: close it first) or while another
 * thread connects; CP_ERR_NO_MEMORY. CDP_CPCI_INITIAL_SIZE, when set, gives
 * the row buffers' initial size in bytes (at least 256). */
CPCI_API int cp_ConnectToAgent(void);
/* Registers a group, between connect and cp_RegistrationComplete. `name` is
 * copied and written into the messages unchanged; `agData` is the group's
 * tag, handed back in its requests and naming it in events. 0;
 * CP_ERR_STATE in another state or without memory; CP_ERR_ARGUMENT for a
 * null or empty name, a name holding " < > & ' or a control character
 * (bytes 1 to 31 and 127), a name already registered, or an agData already
 * registered for another group. */
CPCI_API int cp_RegisterAttrGroup(const char* name, int version, void* agData);
/* Sends the registration message, once: 0; CP_ERR_STATE (nothing sent);
 * CP_ERR_WRITE (requests and responses may flow all the same);
 * CP_ERR_NO_MEMORY. */
CPCI_API int cp_RegistrationComplete(void);
/* Closes the connection and releases the library state, every open id and
 * the rows set for it: 0 (also when closed already). See Threads above for
 * calls under way in other threads. CP_ERR_STATE from inside a library call
 * (a lineCut). */
CPCI_API int cp_CloseConnection(void);

/* Requests. cp_WaitForRequest blocks until a usable request line arrives
 * (lines for unregistered groups, without an id where one is needed, with
 * an id that is still open, or of no known kind are skipped); a broken
 * connection, and a close by another thread, come out as CP_SHUTDOWN with
 * result 0. The ids of data and task requests stay open until answered.
 * 0; CP_ERR_STATE before registration is complete; CP_ERR_NO_MEMORY;
 * CP_ERR_ARGUMENT for a null `request`. On 0, CP_ERR_STATE and
 * CP_ERR_NO_MEMORY *request is set (null when no record could be made) and
 * must be freed. Threads that wait at the same time take turns for the
 * lines. */
CPCI_API int cp_WaitForRequest(CPRequest** request);
/* Frees a handed-out request with its copies; null is accepted. */
CPCI_API void cp_FreeRequest(CPRequest* request);

/* Data responses for an open data request id: rows, then the response, or
 * an error response instead; either closes the id. `values` is an array of
 * `count` texts, at least one; a null value is written as an empty one.
 * Each id has rows of its own: threads may answer ids of one group at the
 * same time. Results: 0; CP_ERR_STATE before registration, or for a sending
 * call while the calling thread holds the connection for a stream (nothing
 * changes); CP_ERR_ARGUMENT for a null id, null values or a count below 1;
 * CP_ERR_ID_NOT_OPEN for an id that is not open, that belongs to a task
 * request (it stays open for cp_SendTaskRC) or that a stream answers;
 * CP_ERR_NO_MEMORY (the id stays open); CP_ERR_WRITE when the message could
 * not be written (the id is closed all the same). A response may grow to
 * 2^31 - 2 bytes; a row that would take it beyond is refused with
 * CP_ERR_NO_MEMORY. */
CPCI_API int cp_SetAttributeValues(const char* const* values, int count, const char* id);
CPCI_API int cp_SendData(const char* id);
CPCI_API int cp_SendError(int resultCode, const char* id);

/* Streamed data responses, for responses too large to hold: the response
 * of an open data request id is begun, fed with rows or with cache text, and
 * ended, and goes out in pieces while it is fed, so that memory stays flat
 * whatever its size. The bytes on the wire are those the buffered calls
 * above would send for the same rows. Rows already set for the id with
 * cp_SetAttributeValues come first. Until the stream ends, the id is
 * answered through it alone (the buffered calls refuse it), and the thread
 * that feeds it sends nothing else on the connection: from its first byte to
 * its last the response holds the connection, and other threads' messages
 * wait for it to end.
 *
 * A response that has begun to go out cannot become an error response: a
 * stream that must fail after that is cut (cp_AbandonDataResponse), which
 * shuts the connection down, so that the agent never takes a cut response for
 * a whole one. Nothing goes out before a piece is full (256 KiB), so a
 * response smaller than that still has every outcome open until it ends.
 * A stream whose connection is closed (cp_CloseConnection) or shut down
 * takes nothing more (CP_ERR_WRITE) and is still ended or abandoned by its
 * caller, which releases it. */
typedef struct CPDataStream CPDataStream;

/* Cache text: lines of fields separated by ";", one line a row. A line ends
 * at its line feed; a line longer than 4095 bytes is read in pieces of 4095,
 * each one a line; as text a line ends at its first NUL byte. A line without
 * ";" is no row. The first columns - 1 fields are the texts before the first
 * columns - 1 separators; the last field is everything after the last of
 * them, without carriage returns and line feeds (so further ";" belong to
 * it). A line with fewer separators fills one leading column per separator
 * and gives its rest to the last column; the columns between are empty.
 * Each field is cut to its column's width, the last one after its carriage
 * returns are dropped. */
enum { CP_MAX_CACHE_COLUMNS = 64 };
typedef struct CPCacheLayout {
  int columns;                        /* fields a line, 2 to CP_MAX_CACHE_COLUMNS */
  const int* widths;                  /* the most bytes each column keeps, held to 0..1023 */
  const char* const* trailingValues;  /* values written after each line's fields; may be null */
  int trailingCount;
  /* Called with each line as it is cut (its line feed included), before its
   * row is written, until the text ends; may be null. The line is borrowed
   * for the call. It must not close or connect the library (CP_ERR_STATE),
   * nor send. */
  void (*lineCut)(const char* line, size_t length, void* context);
  void* context;
} CPCacheLayout;

/* Begins the response of the open data request `id`. `layout` (copied,
 * with its widths and trailing values; may be null for a stream fed with
 * rows alone) says how cache text is cut; `sizeHint` is the size of the
 * cache text to come when known (0 otherwise), which sizes the stream's
 * buffers. Sends nothing. 0 with *stream set; CP_ERR_STATE,
 * CP_ERR_ID_NOT_OPEN (also for an id that is streamed already),
 * CP_ERR_NO_MEMORY, or CP_ERR_ARGUMENT for a null id or a layout out of
 * range, with *stream null; CP_ERR_ARGUMENT for a null `stream`. */
CPCI_API int cp_BeginDataResponse(const char* id, const CPCacheLayout* layout, long long sizeHint,
                                  CPDataStream** stream);
/* Bounds the time that the rest of the response may take to go out: every
 * piece must have been taken by the agent within `milliseconds` from this
 * call (-1: no bound, as at the start). An agent that stops reading then
 * cannot hold the provider: a piece not sent by then cuts the response as
 * cp_AbandonDataResponse does (an error record, the connection shut down),
 * and the stream takes nothing more (CP_ERR_WRITE). The bound applies only
 * to waiting for the agent: sends that need no wait go out after it too.
 * 0; CP_ERR_ARGUMENT for a null stream or a number below -1. */
CPCI_API int cp_SetDataResponseTimeLimit(CPDataStream* stream, long long milliseconds);
/* Adds one row, as cp_SetAttributeValues does. */
CPCI_API int cp_StreamAttributeValues(CPDataStream* stream, const char* const* values, int count);
/* The stream's room for the next cache text: a place and its size in bytes
 * (at least 1), which the caller fills and then hands over with
 * cp_StreamCacheText; the place is the stream's, valid until the next call
 * on it. Null (with *room 0) for a stream begun without a layout, after its
 * text ended, when a failed call left no room, and for a null stream; null
 * for a null `room`. */
CPCI_API char* cp_CacheTextSpace(CPDataStream* stream, size_t* room);
/* Takes the first `length` bytes of the room as the next cache text and
 * adds the rows of its whole lines; a line that goes on past them waits for
 * the next text, or for the end. */
CPCI_API int cp_StreamCacheText(CPDataStream* stream, size_t length);
/* Ends the cache text: its last line, if it has no line feed, becomes a
 * row. No text is taken after it, and the layout's lineCut is not called
 * any more (its context need not live longer). */
CPCI_API int cp_EndCacheText(CPDataStream* stream);
/* The results of the three feeding calls above: 0; CP_ERR_NO_MEMORY when
 * there was no memory (the stream stays, to be abandoned); CP_ERR_WRITE once
 * a piece could not be sent, its time limit passed or the connection was
 * closed; CP_ERR_ARGUMENT for a null stream or values, a count below 1, text
 * beyond the room, or text after its end; CP_ERR_STATE while the calling
 * thread holds the connection for another stream that has not ended
 * (nothing is taken). */

/* Ends the response: the cache text is ended, if it was not, the response
 * is closed and its rest sent, and the id is closed; the stream is
 * released. 0; CP_ERR_WRITE when a piece could not be sent (the id is
 * closed and the stream released all the same); CP_ERR_NO_MEMORY after a
 * failed feeding call, when the stream stays open to be abandoned;
 * CP_ERR_STATE as for the feeding calls (the stream stays). */
CPCI_API int cp_EndDataResponse(CPDataStream* stream);
/* Ends the stream with `resultCode` and releases it: when nothing has gone
 * out, the rows are dropped and the error response is sent, as cp_SendError
 * does (its result); once a piece has gone out, the response is cut and the
 * connection shut down (CP_ERR_WRITE). The id is closed either way.
 * CP_ERR_STATE as for the feeding calls (the stream stays); CP_ERR_ARGUMENT
 * for a null stream. */
CPCI_API int cp_AbandonDataResponse(CPDataStream* stream, int resultCode);

/* Events for a registered group, which answer no request, and task
 * results, which close the task's id (also when the send fails). `subnode`
 * may be null; it is escaped as values are. cp_SendEventData: 0;
 * CP_ERR_STATE (before registration, or while the calling thread holds the
 * connection for a stream); CP_ERR_ARGUMENT for null values or a count
 * below 1; CP_ERR_NO_GROUP; CP_ERR_NO_MEMORY; CP_ERR_WRITE.
 * cp_SendEventError: the same without the values. cp_SendTaskRC: 0;
 * CP_ERR_STATE; CP_ERR_ARGUMENT for a null id; CP_ERR_ID_NOT_OPEN for an id
 * that is not open or that belongs to a data request (which stays open, with
 * its rows, for its data response); CP_ERR_NO_MEMORY; CP_ERR_WRITE. */
CPCI_API int cp_SendEventData(const char* const* values, int count, void* agData, const char* subnode);
CPCI_API int cp_SendEventError(int resultCode, void* agData, const char* subnode);
CPCI_API int cp_SendTaskRC(int resultCode, const char* id);

/* Configuration, from the environment. The returned texts are borrowed from
 * the environment: valid until the variable is changed or removed. Null
 * when the property is not set, or for a null name or type. */
CPCI_API const char* cp_GetConfigurationProperty(const char* name);
CPCI_API const char* cp_GetSubnodeConfigurationProperty(const char* name, const char* type, const char* key);

#ifdef __cplusplus
}  /* extern "C" */

/* For C++ only: the event calls without a subnode, the same as passing a
 * null subnode. (C has no overloads; C callers pass NULL.) */
inline int cp_SendEventData(const char* const* values, int count, void* agData) {
  return cp_SendEventData(values, count, agData, nullptr);
}
inline int cp_SendEventError(int resultCode, void* agData) { return cp_SendEventError(resultCode, agData, nullptr); }
#endif

#endif /* KV_CPCI_CPCI_H */
