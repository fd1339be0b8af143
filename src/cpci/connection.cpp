// SPDX-License-Identifier: Apache-2.0
// The connection calls of the provider client library: setting the agent's
// port, connecting, registering attribute groups, sending the registration
// message, and closing, which releases the whole library state.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>

#include "cpci/client_socket.h"
#include "cpci/cpci.h"
#include "cpci/cpci_state.h"
#include "cpci/decimal_text.h"
#include "cpci/row_encoding.h"
#include "foundation/trace_scope.h"
#include "platform/environment.h"

using namespace cpci;

// Keeps the library's process-wide session in the cpci globals: the port, the state, the socket
// and the two tables. cp_ConnectToAgent settles the port, releases any earlier session, then makes
// the group table, the id table and the socket and opens it. cp_RegisterAttrGroup fills the group
// table and cp_RegistrationComplete writes it as one registration message. cp_CloseConnection
// takes everything down in order: the socket is closed, the ids go while the socket object still
// exists, then the socket, the id lock and the groups.
KV_TRACE_UNIT();

namespace {

constexpr const char* kAgentAddress = "127.0.0.1";
constexpr int kProtocolVersion = 4;
// The starting capacity of the registration message; a failed growth shows only as a null text,
// checked once after the last append.
constexpr int kMessageCapacity = 256;

// CDP_CPCI_INITIAL_SIZE, when set, gives the row buffers' initial size.
void readInitialBufferSize() {
  const char* text = SVC_GetEnv("CDP_CPCI_INITIAL_SIZE", nullptr);
  // The current size is the fallback, so without the variable the size stays as it was.
  cpci::initialBufferSize = rowBufferSizeFromText(text, cpci::initialBufferSize);
}

void releaseIdTable() {
  // The lock is held for the whole walk and the map's deletion, so no other thread finds an entry
  // being freed.
  SVC_GetLock(&cpci::idTableLock);
  StringMapIterator it = cpci::idTable->iterator();
  while (it.hasNext()) {
    it.next();
    auto* request = static_cast<OpenRequest*>(it.value());
    // A stream still attached to the id is detached before the id's rows and record are freed.
    if (request->stream != nullptr) cpci::detachStream(request->stream);
    cpci::releaseRows(request);
    std::free(const_cast<char*>(it.key()));
    std::free(request);
  }
  delete cpci::idTable;
  cpci::idTable = nullptr;
  SVC_ReleaseLock(&cpci::idTableLock);
}

void releaseGroupTable() {
  StringMapIterator it = cpci::groupTable->iterator();
  while (it.hasNext()) {
    it.next();
    cpci::destroyAttrGroup(static_cast<AttrGroup*>(it.value()));
  }
  delete cpci::groupTable;
  cpci::groupTable = nullptr;
}

// Puts `group` into groupTable. A name registered before keeps its entry and
// its place in the order: the new record takes over the earlier record's
// name copy, which is the entry's key, and the earlier record goes.
bool enterGroup(AttrGroup* group, const char* name) {
  auto* earlier = static_cast<AttrGroup*>(cpci::groupTable->lookup(name));
  if (earlier != nullptr) {
    // The new record takes the same pointer that is the entry's key, and the earlier record's name
    // is cleared so that destroying it leaves the key alive.
    group->name = earlier->name;
    earlier->name = nullptr;
    cpci::destroyAttrGroup(earlier);
  } else {
    group->name = strdup(name);
    // Nothing has been inserted yet, so the caller destroys the group and the table is unchanged.
    if (group->name == nullptr) return false;
  }
  cpci::groupTable->insert(group->name, group);
  return true;
}

}  // namespace

void cp_setPort(int port) {
  TRACE_FUNCTION("cp_setPort");
  cpci::port = port;
}

int cp_ConnectToAgent() {
  TRACE_FUNCTION("cp_ConnectToAgent");
  // -1 means no port was set; the parsed CP_PORT is kept, so later connects do not read the
  // environment again.
  if (cpci::port == -1) {
    const char* text = platform::environmentValue("CP_PORT");
    if (text == nullptr) {
      TRACE_ALWAYS(TRC_SEVERITY_ERROR, "CP_PORT not found in the environment");
      return trace.result(CP_ERR_NO_PORT);
    }
    cpci::port = portFromText(text);
    // Port 0 is kept, so the attempts fail; this says why.
    if (cpci::port == 0) TRACE_ERROR("CP_PORT \"%s\" is not a port number from 1 to 65535: port 0 is used", text);
  }
  // Also releases what a failed connect left behind.
  if (cpci::state != CLOSED_STATE || cpci::connection != nullptr) cp_CloseConnection();

  cpci::groupTable = new (std::nothrow) StringMap();
  cpci::idTable = new (std::nothrow) StringMap();
  cpci::connection = new (std::nothrow) ClientSocket(cpci::port, kAgentAddress);
  // A socket that fails to open leaves this result and the state unchanged.
  int rc = CP_ERR_CONNECT;
  if (cpci::groupTable == nullptr || cpci::idTable == nullptr || cpci::connection == nullptr) {
    TRACE_ERROR("malloc failed");
    rc = CP_ERR_NO_MEMORY;
  } else if (cpci::connection->open()) {
    cpci::state = OPEN_SOCKET_STATE;
    rc = CP_OK;
  }
  // Read on every outcome, also when the connect failed.
  readInitialBufferSize();
  return trace.result(rc);
}

int cp_RegisterAttrGroup(const char* name, int version, void* agData) {
  TRACE_FUNCTION("cp_RegisterAttrGroup");
  if (!cpci::requireState(OPEN_SOCKET_STATE, trace)) return trace.result(CP_ERR_STATE);
  if (name == nullptr) {
    TRACE_ERROR("Called without an attribute group name.");
    return trace.result(CP_ERR_STATE);
  }
  auto* group = new (std::nothrow) AttrGroup(cpci::initialBufferSize);
  if (group == nullptr) {
    TRACE_ERROR("malloc failed for creating AGPTR.");
    return trace.result(CP_ERR_STATE);
  }
  // A null text means the buffer's first allocation failed.
  if (group->rowBuffer.text() == nullptr) {
    TRACE_ERROR("malloc failed for agPtr->rowBuffer of %d bytes.", cpci::initialBufferSize);
    cpci::destroyAttrGroup(group);
    return trace.result(CP_ERR_STATE);
  }
  group->version = version;
  group->agData = agData;
  group->rowBuffer.setGrowthPercent(cpci::rowBufferGrowth);
  if (!enterGroup(group, name)) {
    TRACE_ERROR("strdup failed for agPtr->name.");
    cpci::destroyAttrGroup(group);
    return trace.result(CP_ERR_STATE);
  }
  return trace.result(CP_OK);
}

int cp_RegistrationComplete() {
  TRACE_FUNCTION("cp_RegistrationComplete");
  if (!cpci::requireState(OPEN_SOCKET_STATE, trace)) return trace.result(CP_ERR_STATE);
  StringBuffer message(kMessageCapacity);
  // With one group "g" of version 2 the message is <cpciRegister ver="4"><attrGroupList><attrGroup
  // name="g" ver="2"/></attrGroupList></cpciRegister> and a line feed.
  message.append("<cpciRegister ver=\"");
  appendDecimal(message, kProtocolVersion);
  message.append("\"><attrGroupList>");
  StringMapIterator it = cpci::groupTable->iterator();
  while (it.hasNext()) {
    it.next();
    const auto* group = static_cast<const AttrGroup*>(it.value());
    message.append("<attrGroup name=\"");
    message.append(group->name);
    message.append("\" ver=\"");
    appendDecimal(message, group->version);
    message.append("\"/>");
  }
  message.append("</attrGroupList></cpciRegister>\n");
  if (message.text() == nullptr) {
    TRACE_ERROR("malloc failed");
    return trace.result(CP_ERR_NO_MEMORY);
  }
  int rc = cpci::connection->write(message) ? CP_OK : CP_ERR_WRITE;
  // The state advances even when the write fails, so requests and responses may still flow.
  cpci::state = REG_COMPLETE_STATE;
  return trace.result(rc);
}

int cp_CloseConnection() {
  TRACE_FUNCTION("cp_CloseConnection");
  if (cpci::connection != nullptr) cpci::connection->close();
  cpci::state = CLOSED_STATE;
  // An open stream may hold the connection: the ids go first.
  if (cpci::idTable != nullptr) releaseIdTable();
  delete cpci::connection;
  cpci::connection = nullptr;
  // Destroyed only after releaseIdTable, which takes this lock.
  SVC_DestroyLock(&cpci::idTableLock);
  if (cpci::groupTable != nullptr) releaseGroupTable();
  return trace.result(CP_OK);
}
