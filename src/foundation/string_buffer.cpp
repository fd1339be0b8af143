// StringBuffer: growable text storage for composed messages and received
// lines. Allocation goes through malloc/realloc so that a failure shows as a
// null text() rather than as an exception.
#include "string_buffer.h"

#include <cstdlib>
#include <cstring>

namespace {

constexpr int64_t kMaxCapacity = INT32_MAX - 1;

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
  resize(length < 0 ? kMaxCapacity + 1 : length);
  if (text_ == nullptr || length <= 0) return;
  std::memcpy(text_, text, static_cast<size_t>(length));
  text_[length] = '\0';
  length_ = length;
}

StringBuffer::StringBuffer(const StringBuffer& other)
    : text_(nullptr), length_(0), capacity_(0), growthPercent_(other.growthPercent_) {
  resize(other.capacity_);
  if (text_ == nullptr || other.text_ == nullptr) return;
  std::memcpy(text_, other.text_, static_cast<size_t>(other.length_) + 1);
  length_ = other.length_;
}

StringBuffer::~StringBuffer() { std::free(text_); }

void StringBuffer::resize(int64_t capacity) {
  if (capacity < 0 || capacity > kMaxCapacity) {
    std::free(text_);
    text_ = nullptr;
    length_ = 0;
    return;
  }
  auto* grown = static_cast<char*>(std::realloc(text_, static_cast<size_t>(capacity) + 1));
  capacity_ = static_cast<int32_t>(capacity);
  if (grown == nullptr) {
    std::free(text_);
    text_ = nullptr;
    length_ = 0;
    return;
  }
  if (text_ == nullptr) grown[0] = '\0';
  text_ = grown;
  if (length_ > capacity_) length_ = capacity_;
  text_[length_] = '\0';
}

void StringBuffer::assign(const char* text) { assign(text, -1); }

void StringBuffer::assign(const char* text, int32_t maximum) {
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
  if (count < 0) return;
  if (static_cast<int64_t>(length_) + count >= capacity_) growBy(count);
  if (text_ == nullptr) return;
  std::memcpy(text_ + length_, text, static_cast<size_t>(count));
  length_ += count;
  text_[length_] = '\0';
}

void StringBuffer::appendChar(char c) {
  if (length_ == capacity_) growBy(32);
  if (text_ == nullptr) return;
  text_[length_++] = c;
  text_[length_] = '\0';
}

void StringBuffer::reserve(int64_t size) {
  if (capacity_ >= size) return;
  resize(size + (size * growthPercent_ + 50) / 100);
}

void StringBuffer::setGrowthPercent(int32_t percent) { growthPercent_ = percent < 0 ? 0 : percent; }

void StringBuffer::setLength(int32_t length) {
  if (text_ == nullptr || length < 0 || length > length_) return;
  length_ = length;
  text_[length_] = '\0';
}

void StringBuffer::reset(int32_t capacity) {
  std::free(text_);
  text_ = nullptr;
  length_ = 0;
  capacity_ = 0;
  resize(capacity < 0 ? 0 : capacity);
}

void StringBuffer::shrink(int32_t capacity) {
  if (text_ == nullptr || capacity < length_ || capacity >= capacity_) return;
  auto* shrunk = static_cast<char*>(std::realloc(text_, static_cast<size_t>(capacity) + 1));
  if (shrunk == nullptr) return;
  text_ = shrunk;
  capacity_ = capacity;
}

int32_t StringBuffer::find(const char* pattern, int32_t from) const {
  if (text_ == nullptr || from < 0 || from >= length_) return -1;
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
  return StringBuffer(text_ + pos, count < 0 ? 0 : count);
}

void StringBuffer::toUpper() {
  if (text_ == nullptr) return;
  for (int32_t i = 0; i < length_; ++i) {
    if (text_[i] >= 'a' && text_[i] <= 'z') text_[i] = static_cast<char>(text_[i] - 'a' + 'A');
  }
}
