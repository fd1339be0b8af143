// SPDX-License-Identifier: Apache-2.0
// Streamed data responses: the response of an open data request id is
// composed in the id's buffer as it is fed, with rows or with cache text,
// and sent a piece at a time (kPieceBytes), so that what it holds stays the
// same whatever the response's size: the piece, and for cache text one
// block of text with the line that the block cut in two.
#include <cstdlib>
#include <cstring>
#include <new>
#include <optional>

#include "cpci/cache_text_encoder.h"
#include "cpci/client_socket.h"
#include "cpci/cpci.h"
#include "cpci/cpci_state.h"
#include "cpci/data_request.h"
#include "cpci/no_memory.h"
#include "cpci/row_encoding.h"
#include "foundation/trace_scope.h"
#include "platform/memory_pages.h"

using namespace cpci;

KV_TRACE_UNIT();

namespace {

// The response goes out whenever this much of it is composed.
constexpr int32_t kPieceBytes = 256 * 1024;
// Cache text is taken in blocks of at most this size; less text (by the
// size hint) in one block of its size, so that a small response holds
// little and its end shows in one read.
constexpr size_t kLargestTextBlock = 1 << 20;
constexpr size_t kSmallestTextBlock = 4096;
// Text rooms from this size on are pages of their own, which leave the
// process with the stream.
constexpr size_t kPagedText = 256 * 1024;

size_t textBlockFor(long long sizeHint) {
  if (sizeHint < 0 || static_cast<unsigned long long>(sizeHint) >= kLargestTextBlock) return kLargestTextBlock;
  size_t wanted = static_cast<size_t>(sizeHint) + 1;
  return wanted < kSmallestTextBlock ? kSmallestTextBlock : wanted;
}

}  // namespace

// The stream names its id by the open request's copy (request->id), which
// goes when the id is closed: the stream ends with it.
struct CPDataStream {
  OpenRequest* request = nullptr;  // null once the connection was closed under the stream
  StringBuffer* rows = nullptr;    // the id's buffer, where the response is composed
  CacheTextEncoder encoder;
  // The cache text handed over and not encoded yet is text[textStart,
  // textEnd): at most the start of a line that the last block cut. Null
  // for a stream begun without a layout, and once its text has ended.
  char* text = nullptr;
  size_t textCapacity = 0;  // without the encoder's padding
  size_t textStart = 0;
  size_t textEnd = 0;
  long long sent = 0;  // bytes of the response gone out
  int failure = CP_OK;  // CP_ERR_NO_MEMORY or CP_ERR_WRITE once a call failed
  // The connection, held from the response's first byte to its last, so
  // that no other message comes between its pieces.
  std::optional<ClientSocket::MessageLock> holding;
};

namespace {

size_t textStorage(const CPDataStream& stream) { return stream.textCapacity + CacheTextEncoder::kInputPadding; }

bool allocateText(CPDataStream& stream, long long sizeHint) {
  // Room for a whole block behind the cut line that waits for it.
  stream.textCapacity = textBlockFor(sizeHint) + CacheTextEncoder::kLongestLine;
  size_t storage = textStorage(stream);
  stream.text = static_cast<char*>(storage >= kPagedText ? platform::allocatePages(storage) : std::malloc(storage));
  return stream.text != nullptr;
}

void releaseText(CPDataStream& stream) {
  if (stream.text == nullptr) return;
  size_t storage = textStorage(stream);
  if (storage >= kPagedText) {
    platform::releasePages(stream.text, storage);
  } else {
    std::free(stream.text);
  }
  stream.text = nullptr;
}

void destroy(CPDataStream* stream) {
  releaseText(*stream);
  delete stream;
}

// The stream ends: its id is closed (its buffer given back, its request
// record and id released) and the stream released.
void finish(CPDataStream* stream) {
  if (stream->request != nullptr) {
    stream->request->stream = nullptr;
    cpci::closeRequestId(stream->request->id);
  }
  destroy(stream);
}

// Sends what is composed and empties the buffer for the next piece.
void sendPiece(CPDataStream& stream) {
  if (stream.rows->length() == 0) return;
  if (!stream.holding) stream.holding.emplace(*cpci::connection);
  if (!cpci::connection->writeHeld(stream.rows->text(), stream.rows->length())) stream.failure = CP_ERR_WRITE;
  stream.sent += stream.rows->length();
  stream.rows->setLength(0);
}

void sendFullPiece(CPDataStream& stream) {
  if (stream.rows->length() >= kPieceBytes) sendPiece(stream);
}

// Encodes the whole lines of the text handed over (with `atEnd`, the last
// line too), sending each piece as it fills.
void encodeText(CPDataStream& stream, bool atEnd) {
  StringBuffer& rows = *stream.rows;
  while (stream.failure == CP_OK && stream.textStart < stream.textEnd) {
    char* from = stream.text + stream.textStart;
    const char* end = stream.text + stream.textEnd;
    size_t pending = stream.textEnd - stream.textStart;
    int64_t bound = static_cast<int64_t>(
        stream.encoder.rowBound(pending < CacheTextEncoder::kLongestLine ? pending : CacheTextEncoder::kLongestLine) +
        CacheTextEncoder::kOutputPadding);
    cpci::reserveRows(rows, static_cast<int64_t>(rows.length()) + bound + 1);
    if (rows.text() == nullptr) {
      stream.failure = CP_ERR_NO_MEMORY;
      return;
    }
    // The room is taken whole and given back past what the rows filled.
    int32_t length = rows.length();
    int32_t room = rows.capacity() - length - 1;
    char* base = rows.text();
    char* out = rows.extend(room);
    int64_t stop = static_cast<int64_t>(length) + room - bound;
    if (stop > kPieceBytes) stop = kPieceBytes;
    char* next = stream.encoder.encode(from, end, atEnd, base + stop, &out);
    rows.setLength(static_cast<int32_t>(out - base));
    stream.textStart = static_cast<size_t>(next - stream.text);
    sendFullPiece(stream);
    // Stopped short of the room: what is left waits for more text.
    if (next < end && out <= base + stop) return;
  }
}

// The stream a feeding call was given, or null (with the call's failure in
// *result) when it cannot be fed.
CPDataStream* fedStream(CPDataStream* stream, int* result) {
  *result = stream == nullptr ? CP_ERR_ARGUMENT : stream->failure;
  return *result == CP_OK ? stream : nullptr;
}

}  // namespace

void cpci::detachStream(CPDataStream* stream) {
  stream->holding.reset();
  stream->request = nullptr;
  stream->rows = nullptr;
  stream->failure = CP_ERR_WRITE;
}

int cp_BeginDataResponse(const char* id, const CPCacheLayout* layout, long long sizeHint, CPDataStream** stream) {
  TRACE_FUNCTION("cp_BeginDataResponse");
  *stream = nullptr;
  OpenRequest* request = nullptr;
  int rc = findDataRequest(id, &request, trace);
  if (rc != CP_OK) return trace.result(rc);
  auto* begun = new (std::nothrow) CPDataStream;
  if (begun == nullptr) return trace.result(CP_ERR_NO_MEMORY);
  begun->request = request;
  rc = layout != nullptr ? begun->encoder.configure(*layout) : CP_OK;
  if (rc == CP_OK) {
    begun->rows = cpci::rowsOf(request);
    bool ready = ensureResponseHeader(begun->rows, id, *request->group) &&
                 (layout == nullptr || allocateText(*begun, sizeHint));
    if (!ready) rc = CP_ERR_NO_MEMORY;
  }
  if (rc != CP_OK) {
    if (rc == CP_ERR_NO_MEMORY) reportNoMemory("Tzo cp_BeginDataResponse no memory in string buffer\n");
    destroy(begun);
    return trace.result(rc);
  }
  request->stream = begun;
  *stream = begun;
  return trace.result(CP_OK);
}

int cp_StreamAttributeValues(CPDataStream* stream, const char* const* values, int count) {
  TRACE_FUNCTION("cp_StreamAttributeValues");
  int rc = CP_OK;
  CPDataStream* fed = fedStream(stream, &rc);
  if (fed == nullptr) return trace.result(rc);
  int64_t estimate = 0;
  if (!appendRow(*fed->rows, values, count, &estimate) || fed->rows->text() == nullptr) {
    reportNoMemory("Tzo cp_StreamAttributeValues Out of Memory attempting to obtain %lld bytes\n",
                   static_cast<long long>(estimate));
    fed->failure = CP_ERR_NO_MEMORY;
    return trace.result(fed->failure);
  }
  sendFullPiece(*fed);
  return trace.result(fed->failure);
}

char* cp_CacheTextSpace(CPDataStream* stream, size_t* room) {
  *room = 0;
  if (stream == nullptr || stream->text == nullptr) return nullptr;
  // The line that the last block cut moves to the front, the new text
  // goes behind it.
  size_t pending = stream->textEnd - stream->textStart;
  std::memmove(stream->text, stream->text + stream->textStart, pending);
  stream->textStart = 0;
  stream->textEnd = pending;
  *room = stream->textCapacity - pending;
  return *room > 0 ? stream->text + pending : nullptr;
}

int cp_StreamCacheText(CPDataStream* stream, size_t length) {
  TRACE_FUNCTION("cp_StreamCacheText");
  int rc = CP_OK;
  CPDataStream* fed = fedStream(stream, &rc);
  if (fed == nullptr) return trace.result(rc);
  if (fed->text == nullptr || length > fed->textCapacity - fed->textEnd) return trace.result(CP_ERR_ARGUMENT);
  fed->textEnd += length;
  encodeText(*fed, false);
  return trace.result(fed->failure);
}

int cp_EndCacheText(CPDataStream* stream) {
  TRACE_FUNCTION("cp_EndCacheText");
  int rc = CP_OK;
  CPDataStream* fed = fedStream(stream, &rc);
  if (fed == nullptr) return trace.result(rc);
  if (fed->text == nullptr) return trace.result(CP_ERR_ARGUMENT);
  encodeText(*fed, true);
  releaseText(*fed);
  return trace.result(fed->failure);
}

int cp_EndDataResponse(CPDataStream* stream) {
  TRACE_FUNCTION("cp_EndDataResponse");
  if (stream == nullptr) return trace.result(CP_ERR_ARGUMENT);
  if (stream->failure == CP_OK && stream->text != nullptr) encodeText(*stream, true);
  if (stream->failure == CP_OK && !appendResponseEnd(*stream->rows)) stream->failure = CP_ERR_NO_MEMORY;
  if (stream->failure == CP_ERR_NO_MEMORY) {
    reportNoMemory("Tzo cp_EndDataResponse no memory in string buffer\n");
    return trace.result(CP_ERR_NO_MEMORY);
  }
  if (stream->failure == CP_OK) sendPiece(*stream);
  int result = stream->failure;
  finish(stream);
  return trace.result(result);
}

int cp_AbandonDataResponse(CPDataStream* stream, int resultCode) {
  TRACE_FUNCTION("cp_AbandonDataResponse");
  if (stream == nullptr) return trace.result(CP_ERR_ARGUMENT);
  // The connection was closed under the stream: there is no one to answer.
  if (stream->request == nullptr) {
    destroy(stream);
    return trace.result(CP_ERR_WRITE);
  }
  if (stream->sent == 0) {
    // Nothing has gone out: the rows are dropped with the id, as
    // cp_SendError drops them, and the error response is the answer. The
    // id handed to it is the request's own copy, which it releases with the
    // request as its last step.
    stream->request->stream = nullptr;
    int result = cp_SendError(resultCode, stream->request->id);
    destroy(stream);
    return trace.result(result);
  }
  if (stream->failure != CP_ERR_WRITE) {
    TRACE_ERROR("Data response for id %s cut after %lld bytes: the connection is shut down", stream->request->id,
                stream->sent);
    platform::tcpShutdown(cpci::connection->handle());
  }
  finish(stream);
  return trace.result(CP_ERR_WRITE);
}
