// SPDX-License-Identifier: Apache-2.0
// The connection calls of the provider client library: setting the agent's
// port and the number of connection attempts, connecting, registering
// attribute groups, sending the registration message, and closing, which
// releases the whole library state once no other thread uses it.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>

#include "cpci/client_socket.h"
#include "cpci/cpci.h"
#include "cpci/cpci_state.h"
#include "cpci/decimal_text.h"
#include "cpci/library_call.h"
#include "cpci/row_encoding.h"
#include "foundation/trace_scope.h"
#include "platform/environment.h"
#include "platform/monitor.h"

using namespace cpci;

KV_TRACE_UNIT();

namespace {

constexpr const char* kAgentAddress = "127.0.0.1";
constexpr int kProtocolVersion = 4;
constexpr int kMessageCapacity = 256;

// CDP_CPCI_INITIAL_SIZE, when set, gives the row buffers' initial size.
int initialBufferSizeFromEnvironment() {
  const char* text = SVC_GetEnv("CDP_CPCI_INITIAL_SIZE", nullptr);
  return rowBufferSizeFromText(text, cpci::initialBufferSize);
}

// Registration calls take turns, and a registration ends before a group can
// be registered after it.
platform::Monitor registration;

// The close has seen every call leave: nobody else uses the tables.
void releaseIdTable() {
  StringMapIterator it = cpci::idTable->iterator();
  while (it.hasNext()) {
    it.next();
    auto* request = static_cast<OpenRequest*>(it.value());
    if (request->stream != nullptr) cpci::detachStream(request->stream);
    cpci::releaseRows(request);
    std::free(const_cast<char*>(it.key()));
    std::free(request);
  }
  delete cpci::idTable;
  cpci::idTable = nullptr;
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

// Why a group name cannot be registered, or null when it can: a name is
// written into the messages as it stands, so it must be a text that needs no
// escaping in an attribute.
const char* nameRefusal(const char* name) {
  if (name[0] == '\0') return "it is empty";
  for (const char* c = name; *c != '\0'; ++c) {
    unsigned char byte = static_cast<unsigned char>(*c);
    if (std::strchr("\"<>&'", *c) != nullptr) return "it holds one of \" < > & '";
    if (byte < 0x20 || byte == 0x7F) return "it holds a control character";
  }
  return nullptr;
}

// Why the group cannot be registered beside the groups registered so far,
// or null: a name is registered once, and an agData names one group.
const char* registrationRefusal(const char* name, void* agData) {
  const char* refusal = nameRefusal(name);
  if (refusal != nullptr) return refusal;
  if (cpci::groupTable->contains(name)) return "a group of that name is registered";
  if (cpci::getAttrGroup(agData) != nullptr) return "its agData is registered for another group";
  return nullptr;
}

}  // namespace

int cp_setPort(int port) {
  TRACE_FUNCTION("cp_setPort");
  if (port < 1 || port > 65535) {
    TRACE_ERROR("Port %d is not a port number from 1 to 65535: not set", port);
    return trace.result(CP_ERR_ARGUMENT);
  }
  cpci::setPort(port);
  return trace.result(CP_OK);
}

int cp_SetConnectAttempts(int attempts) {
  TRACE_FUNCTION("cp_SetConnectAttempts");
  if (attempts < 1 || attempts > ClientSocket::kMostAttempts) {
    TRACE_ERROR("%d connection attempts are not from 1 to %d: not set", attempts, ClientSocket::kMostAttempts);
    return trace.result(CP_ERR_ARGUMENT);
  }
  cpci::setConnectAttempts(attempts);
  return trace.result(CP_OK);
}

int cp_ConnectToAgent() {
  TRACE_FUNCTION("cp_ConnectToAgent");
  if (cpci::insideLibraryCall()) {
    TRACE_ERROR("Called from inside a library call.");
    return trace.result(CP_ERR_STATE);
  }
  int port = -1;
  int attempts = ClientSocket::kDefaultAttempts;
  if (!cpci::beginConnect(&port, &attempts, trace)) return trace.result(CP_ERR_STATE);
  if (port == -1) {
    const char* text = platform::environmentValue("CP_PORT");
    if (text == nullptr) {
      TRACE_ALWAYS(TRC_SEVERITY_ERROR, "CP_PORT not found in the environment");
      cpci::endConnect(nullptr, nullptr, nullptr, cpci::initialBufferSize);
      return trace.result(CP_ERR_NO_PORT);
    }
    port = portFromText(text);
    // Port 0 is kept, so the attempts fail; this says why.
    if (port == 0) TRACE_ERROR("CP_PORT \"%s\" is not a port number from 1 to 65535: port 0 is used", text);
    cpci::keepPort(port);
  }
  auto* groups = new (std::nothrow) StringMap();
  auto* ids = new (std::nothrow) StringMap();
  auto* opened = new (std::nothrow) ClientSocket(port, kAgentAddress);
  int rc = CP_ERR_CONNECT;
  if (groups == nullptr || ids == nullptr || opened == nullptr) {
    TRACE_ERROR("malloc failed");
    rc = CP_ERR_NO_MEMORY;
  } else if (opened->open(attempts)) {
    rc = CP_OK;
  }
  if (rc != CP_OK) {
    delete opened;
    opened = nullptr;
  }
  if (!cpci::endConnect(opened, groups, ids, initialBufferSizeFromEnvironment())) {
    TRACE_ERROR("The connection was closed while it was being opened.");
    delete opened;
    opened = nullptr;
    rc = CP_ERR_CONNECT;
  }
  if (opened == nullptr) {
    delete groups;
    delete ids;
  }
  return trace.result(rc);
}

int cp_RegisterAttrGroup(const char* name, int version, void* agData) {
  TRACE_FUNCTION("cp_RegisterAttrGroup");
  cpci::LibraryCall call;
  if (!call.enter(OPEN_SOCKET_STATE, trace)) return trace.result(CP_ERR_STATE);
  if (name == nullptr) {
    TRACE_ERROR("Called without an attribute group name.");
    return trace.result(CP_ERR_ARGUMENT);
  }
  platform::MonitorHolder turn(registration);
  if (!cpci::changeState(OPEN_SOCKET_STATE, OPEN_SOCKET_STATE, trace)) return trace.result(CP_ERR_STATE);
  const char* refusal = registrationRefusal(name, agData);
  if (refusal != nullptr) {
    TRACE_ERROR("Attribute group \"%s\" not registered: %s.", name, refusal);
    return trace.result(CP_ERR_ARGUMENT);
  }
  auto* group = new (std::nothrow) AttrGroup(cpci::initialBufferSize);
  if (group == nullptr) {
    TRACE_ERROR("malloc failed for creating AGPTR.");
    return trace.result(CP_ERR_STATE);
  }
  if (group->rowBuffer.text() == nullptr) {
    TRACE_ERROR("malloc failed for agPtr->rowBuffer of %d bytes.", cpci::initialBufferSize);
    cpci::destroyAttrGroup(group);
    return trace.result(CP_ERR_STATE);
  }
  group->version = version;
  group->agData = agData;
  group->rowBuffer.setGrowthPercent(cpci::rowBufferGrowth);
  group->name = strdup(name);
  if (group->name == nullptr) {
    TRACE_ERROR("strdup failed for agPtr->name.");
    cpci::destroyAttrGroup(group);
    return trace.result(CP_ERR_STATE);
  }
  cpci::groupTable->insert(group->name, group);
  return trace.result(CP_OK);
}

int cp_RegistrationComplete() {
  TRACE_FUNCTION("cp_RegistrationComplete");
  cpci::LibraryCall call;
  if (!call.enter(OPEN_SOCKET_STATE, trace)) return trace.result(CP_ERR_STATE);
  platform::MonitorHolder turn(registration);
  if (!cpci::changeState(OPEN_SOCKET_STATE, OPEN_SOCKET_STATE, trace)) return trace.result(CP_ERR_STATE);
  StringBuffer message(kMessageCapacity);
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
  // The registration goes out before any other message: no sending call
  // enters before the state changes.
  int rc = cpci::connection->write(message) ? CP_OK : CP_ERR_WRITE;
  cpci::changeState(OPEN_SOCKET_STATE, REG_COMPLETE_STATE, trace);
  return trace.result(rc);
}

int cp_CloseConnection() {
  TRACE_FUNCTION("cp_CloseConnection");
  if (cpci::insideLibraryCall()) {
    TRACE_ERROR("Called from inside a library call.");
    return trace.result(CP_ERR_STATE);
  }
  cpci::LibraryClose closing;
  // An open stream may hold the connection: the ids go first.
  if (cpci::idTable != nullptr) releaseIdTable();
  delete cpci::connection;
  cpci::connection = nullptr;
  SVC_DestroyLock(&cpci::idTableLock);
  if (cpci::groupTable != nullptr) releaseGroupTable();
  return trace.result(CP_OK);
}
