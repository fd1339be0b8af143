// SPDX-License-Identifier: Apache-2.0
// The passage of the cp_ calls through the library state: one monitor over
// the state, the count of entered calls, and the close and connect under
// way.
#include "cpci/library_call.h"

#include <cstdint>

#include "cpci/client_socket.h"
#include "cpci/cpci_state.h"
#include "foundation/trace_scope.h"
#include "platform/monitor.h"

namespace cpci {

namespace {

platform::Monitor monitor;
int callsEntered = 0;      // calls between enter and leave
bool closing = false;      // a close is under way
bool connecting = false;   // a connect is under way
// Each close adds one here; beginConnect copies the count into closesBeforeConnect so that
// endConnect can tell whether a close came during the connect.
uint64_t closes = 0;       // closes begun, to tell a connect that one came
uint64_t closesBeforeConnect = 0;
// Only this thread's count, read by insideLibraryCall without the monitor; callsEntered counts the
// calls of all threads.
thread_local int callDepth = 0;  // this thread's entered calls

void waitWhileClosing(platform::MonitorHolder& held) {
  while (closing) held.wait();
}

}  // namespace

LibraryCall::~LibraryCall() {
  if (!entered_) return;
  platform::MonitorHolder held(monitor);
  --callDepth;
  // The last call to leave wakes the LibraryClose constructor waiting for callsEntered to reach
  // zero.
  if (--callsEntered == 0) monitor.wakeAll();
}

bool LibraryCall::enter(int required, TraceScope& trace, bool recorded) {
  int found;
  {
    platform::MonitorHolder held(monitor);
    found = state;
    // During a close the state already reads CLOSED_STATE, so the closing check keeps out even a
    // call that requires CLOSED_STATE until the close ends.
    entered_ = found == required && !closing;
    if (entered_) {
      ++callsEntered;
      ++callDepth;
      return true;
    }
  }
  // The record is written after the monitor is released, so tracing never runs while the monitor
  // is held.
  if (recorded) reportIllegalState(required, found, trace);
  return false;
}

bool LibraryCall::enterUnlessClosed() {
  platform::MonitorHolder held(monitor);
  waitWhileClosing(held);
  // Unlike enter, this waits out a close rather than failing; after that close it finds
  // CLOSED_STATE unless a connect has since reopened the library.
  entered_ = state != CLOSED_STATE;
  if (entered_) {
    ++callsEntered;
    ++callDepth;
  }
  return entered_;
}

bool changeState(int expected, int next, TraceScope& trace) {
  int found;
  {
    platform::MonitorHolder held(monitor);
    found = state;
    if (found == expected) {
      state = next;
      return true;
    }
  }
  reportIllegalState(expected, found, trace);
  return false;
}

bool insideLibraryCall() { return callDepth > 0; }

LibraryClose::LibraryClose() {
  ClientSocket* shutting;
  {
    platform::MonitorHolder held(monitor);
    waitWhileClosing(held);
    closing = true;
    ++closes;
    state = CLOSED_STATE;
    shutting = connection;
  }
  // The shutdown runs outside the monitor, so entered calls that wait on the connection can wake
  // and take the monitor to leave, which the wait below depends on.
  if (shutting != nullptr) shutting->shutDown();
  platform::MonitorHolder held(monitor);
  while (callsEntered > 0) held.wait();
}

LibraryClose::~LibraryClose() {
  platform::MonitorHolder held(monitor);
  closing = false;
  monitor.wakeAll();
}

bool beginConnect(int* portSet, int* attempts, TraceScope& trace) {
  int found;
  {
    platform::MonitorHolder held(monitor);
    waitWhileClosing(held);
    found = state;
    if (found == CLOSED_STATE && !connecting) {
      connecting = true;
      closesBeforeConnect = closes;
      *portSet = port;
      *attempts = connectAttempts;
      return true;
    }
  }
  if (found == CLOSED_STATE) {
    TRACE_ERROR("Called while another thread connects to the agent.");
  } else {
    reportIllegalState(CLOSED_STATE, found, trace);
  }
  return false;
}

void keepPort(int portFound) {
  platform::MonitorHolder held(monitor);
  port = portFound;
}

bool endConnect(ClientSocket* opened, StringMap* groups, StringMap* ids, int initialSize) {
  platform::MonitorHolder held(monitor);
  connecting = false;
  // A close begun since beginConnect voids the connect: nothing is stored, not even initialSize.
  if (closes != closesBeforeConnect) return false;
  initialBufferSize = initialSize;
  // A failed open still records initialSize but leaves the state, connection and tables as they
  // were.
  if (opened == nullptr) return true;
  connection = opened;
  groupTable = groups;
  idTable = ids;
  state = OPEN_SOCKET_STATE;
  return true;
}

void setPort(int portSet) {
  platform::MonitorHolder held(monitor);
  port = portSet;
}

void setConnectAttempts(int attempts) {
  platform::MonitorHolder held(monitor);
  connectAttempts = attempts;
}

}  // namespace cpci
