// SPDX-License-Identifier: Apache-2.0
// StringBuffer: growable text storage for composed messages and received
// lines. Allocation goes through malloc/realloc (and the platform's pages
// for large buffers) so that a failure shows as a null text() rather than as
// an exception.
#include "string_buffer.h"

#include <cstdlib>
#include <cstring>

#include "platform/memory_pages.h"

namespace cpci {

namespace {

constexpr int64_t kMaxCapacity = StringBuffer::kMaxCapacity;
// From this capacity on the storage is pages of its own rather than a block
// of the C library's heap: destroying or shrinking a large buffer then gives
// its memory back to the system at once, and growing it never copies.
constexpr int64_t kPagedCapacity = (int64_t{1} << 20) - 1;

// Paged storage begins at a capacity of 2^20 - 1: with its terminator that is 1048576 bytes, one
// MiB.
bool isPaged(int64_t capacity) { return capacity >= kPagedCapacity; }

// One byte more than the capacity, for the terminator at text_[capacity].
size_t storageBytes(int64_t capacity) { return static_cast<size_t>(capacity) + 1; }

// Storage for `newCapacity` characters and the terminator holding the first
// bytes of `text` (storage for `oldCapacity`; null for none), up to the
// smaller capacity and its terminator place. Null when there is no memory:
// `text` then stays as it was.
char* reallocateStorage(char* text, int64_t oldCapacity, int64_t newCapacity) {
  bool wasPaged = text != nullptr && isPaged(oldCapacity);
  // The old and new storage are of the same kind when both are heap blocks here, or both page runs
  // on the next branch. Only a change of kind takes a new block, a copy and the release of the old
  // block by its own kind.
  if (!wasPaged && !isPaged(newCapacity)) {
    return static_cast<char*>(std::realloc(text, storageBytes(newCapacity)));
  }
  if (wasPaged && isPaged(newCapacity)) {
    return static_cast<char*>(platform::resizePages(text, storageBytes(oldCapacity), storageBytes(newCapacity)));
  }
  char* moved = static_cast<char*>(isPaged(newCapacity) ? platform::allocatePages(storageBytes(newCapacity))
                                                        : std::malloc(storageBytes(newCapacity)));
  // With no old text, the fresh storage is returned uncopied; resize then writes its terminator.
  if (moved == nullptr || text == nullptr) return moved;
  // Copies the smaller capacity plus its terminator place. For example, shrinking from 2000000 to
  // 100 copies 101 bytes, and resize then cuts the length to 100.
  std::memcpy(moved, text, storageBytes(oldCapacity < newCapacity ? oldCapacity : newCapacity));
  if (wasPaged) {
    platform::releasePages(text, storageBytes(oldCapacity));
  } else {
    std::free(text);
  }
  return moved;
}

// `capacity` must be the one the storage was allocated for, because it chooses between page
// release and free.
void releaseStorage(char* text, int64_t capacity) {
  if (text != nullptr && isPaged(capacity)) {
    platform::releasePages(text, storageBytes(capacity));
  } else {
    std::free(text);
  }
}

// Gives `maximum` when `text` is longer and `maximum` is not negative, which means no limit. Gives
// -1 when the whole text exceeds kMaxCapacity. For example, ("hello", 3) gives 3, and ("hello",
// -1) gives 5.
int32_t clampLength(const char* text, int32_t maximum) {
  if (text == nullptr) return 0;
  size_t length = std::strlen(text);
  if (maximum >= 0 && length > static_cast<size_t>(maximum)) return maximum;
  return length > static_cast<size_t>(kMaxCapacity) ? -1 : static_cast<int32_t>(length);
}

}  // namespace

StringBuffer::StringBuffer() : StringBuffer(int32_t{31}) {}

StringBuffer::StringBuffer(int32_t capacity)
    : text_(nullptr), length_(0), capacity_(0), growthPercent_(0) {
  resize(capacity < 0 ? 0 : capacity);
}

StringBuffer::StringBuffer(const char* text) : StringBuffer(text, -1) {}

StringBuffer::StringBuffer(const char* text, int32_t maximum)
    : text_(nullptr), length_(0), capacity_(0), growthPercent_(0) {
  int32_t length = clampLength(text, maximum);
  // A text that is too long asks for a capacity above the largest one, which leaves the buffer
  // without text.
  resize(length < 0 ? kMaxCapacity + 1 : length);
  if (text_ == nullptr || length <= 0) return;
  std::memcpy(text_, text, static_cast<size_t>(length));
  text_[length] = '\0';
  length_ = length;
}

StringBuffer::StringBuffer(const StringBuffer& other)
    : text_(nullptr), length_(0), capacity_(0), growthPercent_(other.growthPercent_) {
  // The copy takes the other buffer's capacity and not its length. The memcpy carries its
  // terminator.
  resize(other.capacity_);
  if (text_ == nullptr || other.text_ == nullptr) return;
  std::memcpy(text_, other.text_, static_cast<size_t>(other.length_) + 1);
  length_ = other.length_;
}

StringBuffer::~StringBuffer() { releaseStorage(text_, capacity_); }

void StringBuffer::resize(int64_t capacity) {
  // An out-of-range capacity drops the text, as a failed allocation does. Later calls see text_
  // null and do nothing, so the failure persists until reset.
  if (capacity < 0 || capacity > kMaxCapacity) {
    releaseStorage(text_, capacity_);
    text_ = nullptr;
    length_ = 0;
    return;
  }
  char* grown = reallocateStorage(text_, capacity_, capacity);
  if (grown == nullptr) {
    releaseStorage(text_, capacity_);
    text_ = nullptr;
    length_ = 0;
    capacity_ = static_cast<int32_t>(capacity);
    return;
  }
  capacity_ = static_cast<int32_t>(capacity);
  // The first allocation starts as an empty string before the terminator below is placed.
  if (text_ == nullptr) grown[0] = '\0';
  text_ = grown;
  // A capacity below the length cuts the text to fit.
  if (length_ > capacity_) length_ = capacity_;
  text_[length_] = '\0';
}

void StringBuffer::assign(const char* text) { assign(text, -1); }

void StringBuffer::assign(const char* text, int32_t maximum) {
  // The text is emptied first, so a failed or out-of-range assign leaves no old text behind.
  if (text_ != nullptr) setLength(0);
  int32_t length = clampLength(text, maximum);
  if (length < 0) {
    resize(kMaxCapacity + 1);
    return;
  }
  if (length > capacity_) resize(length);
  if (text_ == nullptr || length == 0) return;
  std::memcpy(text_, text, static_cast<size_t>(length));
  text_[length] = '\0';
  length_ = length;
}

void StringBuffer::assign(const StringBuffer& other) {
  // Storage only grows here. A smaller source leaves the spare capacity in place.
  if (other.capacity_ > capacity_) resize(other.capacity_);
  if (text_ == nullptr || other.text_ == nullptr) return;
  std::memcpy(text_, other.text_, static_cast<size_t>(other.length_) + 1);
  length_ = other.length_;
}

void StringBuffer::append(const char* text) {
  if (text == nullptr) return;
  size_t count = std::strlen(text);
  if (count > static_cast<size_t>(kMaxCapacity)) {
    resize(kMaxCapacity + 1);
    return;
  }
  append(text, static_cast<int32_t>(count));
}

void StringBuffer::appendGrowing(const char* text, int32_t count) {
  char* place = extendGrowing(count);
  if (place != nullptr) std::memcpy(place, text, static_cast<size_t>(count));
}

// Returns the place for `count` bytes, which the caller must fill. The length already counts them
// and the terminator already follows them. A result of null means the buffer is left without text.
char* StringBuffer::extendGrowing(int32_t count) {
  if (count < 0) return nullptr;
  int64_t needed = static_cast<int64_t>(length_) + count;
  // The buffer grows by `count` beyond its capacity, which is at least `needed` because length_ <=
  // capacity_. For example, capacity 31, length 30 and count 5 grow it to 36.
  if (needed >= capacity_) growFor(needed, count);
  if (text_ == nullptr) return nullptr;
  char* place = text_ + length_;
  length_ += count;
  text_[length_] = '\0';
  return place;
}

void StringBuffer::appendChar(char c) {
  // The buffer grows 32 characters at a time, so a full capacity of 31 becomes 63.
  if (length_ == capacity_) growFor(static_cast<int64_t>(length_) + 1, 32);
  if (text_ == nullptr) return;
  text_[length_++] = c;
  text_[length_] = '\0';
}

void StringBuffer::reserve(int64_t size) {
  if (capacity_ >= size) return;
  if (size > kMaxCapacity) {
    resize(size);
    return;
  }
  // The slack is a rounded percentage of the size asked for. For example, size 1000 at 25 percent
  // gives 1000 + (25000 + 50) / 100 = 1250. Growth is capped at kMaxCapacity.
  int64_t grown = size + (size * growthPercent_ + 50) / 100;
  resize(grown < kMaxCapacity ? grown : kMaxCapacity);
}

void StringBuffer::reserveExactly(int64_t size) {
  // Unlike reserve, no slack is added.
  if (capacity_ < size) resize(size);
}

void StringBuffer::growFor(int64_t needed, int64_t extra) {
  // A need beyond the largest capacity drops the text through resize.
  if (needed > kMaxCapacity) {
    resize(needed);
    return;
  }
  int64_t grown = static_cast<int64_t>(capacity_) + extra;
  if (grown > kMaxCapacity) grown = kMaxCapacity;
  // At the cap no growth is possible, so a need within kMaxCapacity that still does not fit leaves
  // the text unchanged.
  if (grown > capacity_) resize(grown);
}

void StringBuffer::setGrowthPercent(int32_t percent) { growthPercent_ = percent < 0 ? 0 : percent; }

void StringBuffer::setLength(int32_t length) {
  // Only shortens the text. A longer or negative length is ignored.
  if (text_ == nullptr || length < 0 || length > length_) return;
  length_ = length;
  text_[length_] = '\0';
}

// Drops the text and any failure state and starts over with fresh storage.
void StringBuffer::reset(int32_t capacity) {
  releaseStorage(text_, capacity_);
  text_ = nullptr;
  length_ = 0;
  capacity_ = 0;
  resize(capacity < 0 ? 0 : capacity);
}

void StringBuffer::shrink(int32_t capacity) {
  // The new capacity must lie between the length and the current capacity. On failure the old
  // storage stays in use, and the terminator at length_ is kept by the copy.
  if (text_ == nullptr || capacity < length_ || capacity >= capacity_) return;
  char* shrunk = reallocateStorage(text_, capacity_, capacity);
  if (shrunk == nullptr) return;
  text_ = shrunk;
  capacity_ = capacity;
}

int32_t StringBuffer::find(const char* pattern, int32_t from) const {
  if (text_ == nullptr || from < 0 || from >= length_) return -1;
  // strstr stops at the terminator, which lies at length_.
  const char* hit = std::strstr(text_ + from, pattern);
  return hit == nullptr ? -1 : static_cast<int32_t>(hit - text_);
}

int32_t StringBuffer::findChar(char c, int32_t from) const {
  if (text_ == nullptr || from < 0 || from >= length_) return -1;
  const void* hit = std::memchr(text_ + from, c, static_cast<size_t>(length_ - from));
  return hit == nullptr ? -1 : static_cast<int32_t>(static_cast<const char*>(hit) - text_);
}

int32_t StringBuffer::findFirstOf(const char* set, int32_t from) const {
  if (text_ == nullptr || from < 0 || from >= length_) return -1;
  size_t offset = std::strcspn(text_ + from, set);
  // An offset reaching the terminator means no match.
  return from + static_cast<int64_t>(offset) < length_ ? from + static_cast<int32_t>(offset) : -1;
}

int32_t StringBuffer::findFirstNotOf(const char* set, int32_t from) const {
  if (text_ == nullptr || from < 0 || from >= length_) return -1;
  size_t offset = std::strspn(text_ + from, set);
  return from + static_cast<int64_t>(offset) < length_ ? from + static_cast<int32_t>(offset) : -1;
}

StringBuffer StringBuffer::substring(int32_t pos) const { return substring(pos, length_); }

StringBuffer StringBuffer::substring(int32_t pos, int32_t count) const {
  if (text_ == nullptr || pos < 0 || pos >= length_) return StringBuffer();
  // A count past the text's end takes only what remains through clampLength. A negative count
  // gives an empty buffer.
  return StringBuffer(text_ + pos, count < 0 ? 0 : count);
}

// Only the ASCII letters a-z are changed. Other bytes stay as they are.
void StringBuffer::toUpper() {
  if (text_ == nullptr) return;
  for (int32_t i = 0; i < length_; ++i) {
    if (text_[i] >= 'a' && text_[i] <= 'z') text_[i] = static_cast<char>(text_[i] - 'a' + 'A');
  }
}

}  // namespace cpci
