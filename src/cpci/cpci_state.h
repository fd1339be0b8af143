// SPDX-License-Identifier: Apache-2.0
// The provider client library's private, process-wide state: the connection
// state, the agent's port, the row buffer sizes, the table of registered
// attribute groups, the table of open request ids with its lock, and the
// connection. Only the library's own sources (and its tests) include this.
//
// Ownership: groupTable owns every AttrGroup and keys it by the record's own
// name copy; idTable owns its id copies and OpenRequest entries, and each
// entry the row buffer of its own that it may have. Both tables and the
// connection exist from cp_ConnectToAgent to cp_CloseConnection.
//
// Rows are kept per open id. The first id of a group that needs a buffer
// composes its response in the group's rowBuffer, so that a provider that
// answers one request of a group at a time never allocates one; an id that
// needs a buffer while another id of its group holds rowBuffer gets a buffer
// of its own. Answering or closing the id gives its buffer back. As with the
// group's buffer alone, calls for ids of one group are not run at the same
// time; idTableLock guards the table, not the entries' buffers.
#ifndef KV_CPCI_CPCI_STATE_H
#define KV_CPCI_CPCI_STATE_H

#include "foundation/string_buffer.h"
#include "foundation/string_map.h"
#include "foundation/trace.h"

struct CPDataStream;

namespace cpci {

class ClientSocket;
class TraceScope;
struct OpenRequest;

// Connection states.
enum : int {
  OPEN_SOCKET_STATE = 1,   // connected; groups may be registered
  REG_COMPLETE_STATE = 2,  // registration sent; requests and responses flow
  CLOSED_STATE = 3,        // no connection
};

// One registered attribute group. The record owns `name` and `rowBuffer`;
// `agData` is the provider's pointer, handed back and compared, never read.
struct AttrGroup {
  explicit AttrGroup(int rowBufferCapacity) : rowBuffer(rowBufferCapacity) {}
  AttrGroup(const AttrGroup&) = delete;
  AttrGroup& operator=(const AttrGroup&) = delete;

  char* name = nullptr;
  int version = 0;
  void* agData = nullptr;
  StringBuffer rowBuffer;  // the pending data response of one open id
  const OpenRequest* rowBufferUser = nullptr;  // that id's entry; null when free
};

// The value of an idTable entry.
struct OpenRequest {
  const char* id;      // the entry's key, the table's copy of the id
  AttrGroup* group;    // the group a data request asked for; null for a task
  StringBuffer* rows;  // where the id's response is composed: null until it
                       // needs a buffer, then its group's rowBuffer or one of
                       // its own
  CPDataStream* stream;  // the stream that answers it; null when none does
};

extern int state;
extern int port;               // -1: not set
extern int initialBufferSize;  // capacity of each new row buffer, at least 256
extern int rowBufferGrowth;    // growth percentage of the row buffers
extern StringMap* groupTable;
extern StringMap* idTable;
extern ClientSocket* connection;
extern SVC_Lock idTableLock;  // guards idTable; valid when zero-filled

// True when `state` is `required`; otherwise writes the "Called with illegal
// state" error record for the calling function.
bool requireState(int required, TraceScope& trace);

// Releases a group record with its name copy and row buffer.
void destroyAttrGroup(AttrGroup* group);

// The name of the first group in groupTable's order registered with
// `agData`, or null.
const char* getAttrGroup(void* agData);

// What openRequestId did.
enum class OpenedId {
  kOpened,       // the id is open for the request
  kAlreadyOpen,  // the id was open for an earlier request, which keeps it
  kNoMemory,     // no memory for the entry; nothing changed
};

// Enters `id` as open for `group` (null for a task request), with a copy of
// the id as key. An id that is still open is left as it is, with its group
// and its rows: the responses name their request by id alone, so a second
// request under that id could only take the first one's answer.
OpenedId openRequestId(const char* id, AttrGroup* group);
// The entry of the open `id`, or null.
OpenRequest* findOpenRequest(const char* id);
// The buffer in which the response of the data request `request` is
// composed: the one it has; else its group's rowBuffer, when no other id
// holds it; else a new buffer of its own. Null when there is no memory for
// a new one.
StringBuffer* rowsOf(OpenRequest* request);
// Makes room for `size` characters in `rows`, an id's buffer. A size
// within what releaseRows lets a group's buffer keep (four times the
// initial capacity) takes all of that at once, so that an ordinary response
// grows the buffer once and keeps it; a larger one grows as reserve() does,
// and its storage is given back when the id is answered.
void reserveRows(StringBuffer& rows, int64_t size);
// Drops the rows set for `request` and gives its buffer back: the group's
// rowBuffer is emptied for the next id (or given fresh storage when it lost
// its own), a buffer of its own is released.
void releaseRows(OpenRequest* request);
// Closes `id`: its rows, its entry and its key copy are released. Nothing
// for an id that is not open.
void closeRequestId(const char* id);

// Closing the connection under the stream that answers an id: the stream
// lets go of the connection and of the id's record and buffer, which go
// next, and takes nothing more (CP_ERR_WRITE); it stays its caller's, to be
// ended or abandoned.
void detachStream(CPDataStream* stream);

}  // namespace cpci

#endif  // KV_CPCI_CPCI_STATE_H
