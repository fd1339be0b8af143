// SPDX-License-Identifier: Apache-2.0
// How the cp_ calls share the library state between threads. A call that
// uses the connection or the tables enters while the state allows it and
// leaves when it returns (LibraryCall). cp_CloseConnection turns the state
// to CLOSED_STATE at once, so that no call enters any more, shuts the
// connection down, which wakes every entered call that waits on it, and
// releases the state only once the last of them has left (LibraryClose):
// nothing is freed while a thread can still use it. cp_ConnectToAgent makes
// a new state only while the library is closed and no other connect or
// close is under way, and makes it the library's at its end, unless a close
// came meanwhile (beginConnect, endConnect).
//
// `state`, `port`, `connectAttempts` and `initialBufferSize` change only
// under the library's monitor; a call reads them after it entered.
#ifndef KV_CPCI_LIBRARY_CALL_H
#define KV_CPCI_LIBRARY_CALL_H

namespace cpci {

class ClientSocket;
class StringMap;
class TraceScope;

class LibraryCall {
 public:
  LibraryCall() = default;
  // Leaves, when it entered.
  ~LibraryCall();
  LibraryCall(const LibraryCall&) = delete;
  LibraryCall& operator=(const LibraryCall&) = delete;

  // Enters when `state` is `required`: true. Otherwise false, with the
  // "Called with illegal state" record when `recorded`.
  bool enter(int required, TraceScope& trace, bool recorded = true);
  // Enters in either open state, once a close under way has ended: the
  // calls on a data stream, which may outlive its connection. False when the
  // library is closed; the stream was detached from it then.
  bool enterUnlessClosed();

 private:
  bool entered_ = false;
};

// Turns `state` from `expected` to `next` under the monitor, for the calls
// that enter after it: true. With a state other than `expected`, the
// "Called with illegal state" record and false. (`next` equal to `expected`
// checks that the state has not moved on.)
bool changeState(int expected, int next, TraceScope& trace);

// True when the calling thread is inside a library call: in a callback that
// the library called.
bool insideLibraryCall();

// cp_CloseConnection's passage. The constructor waits for a close under way
// in another thread to end, turns the state to CLOSED_STATE, shuts the
// connection down and waits until every entered call has left; the
// destructor lets calls and connects in again.
class LibraryClose {
 public:
  LibraryClose();
  ~LibraryClose();
  LibraryClose(const LibraryClose&) = delete;
  LibraryClose& operator=(const LibraryClose&) = delete;
};

// cp_ConnectToAgent's start, once a close under way has ended: true when
// the library is closed and no other connect is under way; the connect is
// then under way until endConnect, with the port (-1: not set) and the
// number of attempts in *port and *attempts. Otherwise false, with an
// error record.
bool beginConnect(int* port, int* attempts, TraceScope& trace);
// Sets the port that the connect under way found in the environment.
void keepPort(int port);
// Ends the connect. Unless a close came since beginConnect, the tables and
// the connection (null when it did not open) become the library's, the
// state OPEN_SOCKET_STATE when it opened, and the row buffers' initial size
// `initialSize`: true. Otherwise false, and nothing changes: the caller
// releases what it made.
bool endConnect(ClientSocket* connection, StringMap* groups, StringMap* ids, int initialSize);

// cp_setPort's change, and the number of attempts of the next connects.
void setPort(int port);
void setConnectAttempts(int attempts);

}  // namespace cpci

#endif  // KV_CPCI_LIBRARY_CALL_H
