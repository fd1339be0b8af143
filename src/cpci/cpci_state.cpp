// SPDX-License-Identifier: Apache-2.0
// The library state of the provider client library and the helpers that
// the cp_ calls share: the state check, the group records and their lookup
// by agData, and the table of open request ids under its lock.
#include "cpci/cpci_state.h"

#include <cstdlib>
#include <cstring>
#include <new>

#include "cpci/client_socket.h"
#include "cpci/decimal_text.h"
#include "foundation/trace_scope.h"

KV_TRACE_UNIT();

namespace cpci {

namespace {
// A group's row buffer that grew beyond this many times the initial
// capacity returns to the initial capacity once its response is answered.
constexpr int64_t kKeptRowBufferFactor = 4;

// The most that a group's row buffer keeps between responses.
int64_t keptRowCapacity() {
  int64_t kept = kKeptRowBufferFactor * static_cast<int64_t>(initialBufferSize);
  return kept < StringBuffer::kMaxCapacity ? kept : StringBuffer::kMaxCapacity;
}
}  // namespace

int state = CLOSED_STATE;
int port = -1;
int connectAttempts = ClientSocket::kDefaultAttempts;
int initialBufferSize = kDefaultRowBufferSize;
int rowBufferGrowth = 100;
StringMap* groupTable = nullptr;
StringMap* idTable = nullptr;
ClientSocket* connection = nullptr;
SVC_Lock idTableLock;

void reportIllegalState(int required, int found, TraceScope& trace) {
  switch (required) {
    case OPEN_SOCKET_STATE:
      TRACE_ERROR("Called with illegal state.  Expected %d (OPEN_SOCKET_STATE), got %d.", required, found);
      break;
    case REG_COMPLETE_STATE:
      TRACE_ERROR("Called with illegal state.  Expected %d (REG_COMPLETE_STATE), got %d.", required, found);
      break;
    default:
      TRACE_ERROR("Called with illegal state.  Expected %d (CLOSED_STATE), got %d.", required, found);
      break;
  }
}

bool mayWaitForConnection(TraceScope& trace) {
  if (!connection->heldByThisThread()) return true;
  TRACE_ERROR("Called while this thread holds the connection for a data response that it streams.");
  return false;
}

void destroyAttrGroup(AttrGroup* group) {
  std::free(group->name);
  delete group;
}

const char* getAttrGroup(void* agData) {
  TRACE_FUNCTION("getAttrGroup");
  if (groupTable == nullptr) return nullptr;
  StringMapIterator it = groupTable->iterator();
  while (it.hasNext()) {
    it.next();
    const auto* group = static_cast<const AttrGroup*>(it.value());
    if (group->agData == agData) return group->name;
  }
  return nullptr;
}

OpenedId openRequestId(const char* id, AttrGroup* group) {
  char* key = strdup(id);
  auto* entry = static_cast<OpenRequest*>(std::malloc(sizeof(OpenRequest)));
  if (key == nullptr || entry == nullptr) {
    std::free(key);
    std::free(entry);
    return OpenedId::kNoMemory;
  }
  entry->id = key;
  entry->group = group;
  entry->rows = nullptr;
  entry->stream = nullptr;
  SVC_GetLock(&idTableLock);
  bool alreadyOpen = idTable->contains(id);
  if (!alreadyOpen) idTable->insert(key, entry);
  SVC_ReleaseLock(&idTableLock);
  if (!alreadyOpen) return OpenedId::kOpened;
  std::free(key);
  std::free(entry);
  return OpenedId::kAlreadyOpen;
}

OpenRequest* findOpenRequest(const char* id) {
  SVC_GetLock(&idTableLock);
  auto* open = static_cast<OpenRequest*>(idTable->lookup(id));
  SVC_ReleaseLock(&idTableLock);
  return open;
}

StringBuffer* rowsOf(OpenRequest* request) {
  if (request->rows != nullptr) return request->rows;
  AttrGroup* group = request->group;
  SVC_GetLock(&idTableLock);
  bool groupBufferFree = group->rowBufferUser == nullptr;
  if (groupBufferFree) {
    group->rowBufferUser = request;
    request->rows = &group->rowBuffer;
  }
  SVC_ReleaseLock(&idTableLock);
  if (groupBufferFree) return request->rows;
  auto* own = new (std::nothrow) StringBuffer(initialBufferSize);
  if (own == nullptr || own->text() == nullptr) {
    delete own;
    return nullptr;
  }
  own->setGrowthPercent(rowBufferGrowth);
  request->rows = own;
  return own;
}

void reserveRows(StringBuffer& rows, int64_t size) {
  if (rows.capacity() >= size) return;
  int64_t kept = keptRowCapacity();
  if (size <= kept) {
    rows.reserveExactly(kept);
  } else {
    rows.reserve(size);
  }
}

void releaseRows(OpenRequest* request) {
  StringBuffer* rows = request->rows;
  if (rows == nullptr) return;
  request->rows = nullptr;
  AttrGroup* group = request->group;
  if (group == nullptr || rows != &group->rowBuffer) {
    delete rows;
    return;
  }
  if (rows->text() != nullptr) {
    rows->setLength(0);
    // A large response's storage goes back to the system with it: a
    // collector answers one now and then and stays resident for weeks.
    // Ordinary responses keep what they grew, so they do not grow again.
    if (rows->capacity() > keptRowCapacity()) {
      rows->shrink(initialBufferSize);
    }
  } else {
    rows->reset(initialBufferSize);
  }
  // The buffer is ready for the group's next id, which may be another
  // thread's.
  SVC_GetLock(&idTableLock);
  group->rowBufferUser = nullptr;
  SVC_ReleaseLock(&idTableLock);
}

void closeRequestId(const char* id) {
  const char* key = nullptr;
  SVC_GetLock(&idTableLock);
  auto* entry = static_cast<OpenRequest*>(idTable->remove(id, &key));
  SVC_ReleaseLock(&idTableLock);
  if (entry != nullptr) releaseRows(entry);
  std::free(const_cast<char*>(key));
  std::free(entry);
}

}  // namespace cpci
