// SPDX-License-Identifier: Apache-2.0
// StringBuffer: a growable, NUL-terminated character buffer in which the
// library composes its messages and receives its input.
//
// Invariant: the character at position length() is NUL and length() never
// exceeds the capacity. Sizes are computed in 64-bit arithmetic. Growth stops
// at kMaxCapacity: headroom that would pass it is cut to it, so that content
// up to kMaxCapacity characters always has its place. A growth that fails,
// or content that cannot fit even there, releases the storage: text() is
// null from then on and the owner treats that as out of memory. Such a
// buffer is only tested, reset() or destroyed.
#ifndef KV_FOUNDATION_STRING_BUFFER_H
#define KV_FOUNDATION_STRING_BUFFER_H

#include <cstdint>
#include <cstring>

namespace cpci {

class StringBuffer {
 public:
  // The largest capacity, 2^31 - 2 characters: with the terminator, the
  // largest storage whose size is a signed 32-bit number.
  static constexpr int32_t kMaxCapacity = INT32_MAX - 1;

  // Capacity 31, empty.
  StringBuffer();
  // Capacity `capacity`, empty.
  explicit StringBuffer(int32_t capacity);
  // Capacity and length = strlen(text); null gives an empty buffer of capacity 0.
  explicit StringBuffer(const char* text);
  // The first min(strlen(text), maximum) characters.
  StringBuffer(const char* text, int32_t maximum);
  StringBuffer(const StringBuffer& other);
  virtual ~StringBuffer();

  StringBuffer& operator=(const StringBuffer&) = delete;

  // Null only after a failed growth.
  char* text() const { return text_; }
  int32_t length() const { return length_; }
  int32_t capacity() const { return capacity_; }

  // Replaces the content; a null text leaves the buffer empty.
  void assign(const char* text);
  void assign(const char* text, int32_t maximum);
  void assign(const StringBuffer& other);

  // Appends strlen(text) characters; a null text has no effect. Grows by that
  // many characters (at most to kMaxCapacity) when the result would reach
  // the capacity.
  void append(const char* text);
  // Appends exactly `count` bytes (NUL bytes included) and terminates.
  // Inline when the bytes fit, as they do for nearly every piece of a row.
  void append(const char* text, int32_t count) {
    if (text_ != nullptr && count >= 0 && static_cast<int64_t>(length_) + count < capacity_) {
      std::memcpy(text_ + length_, text, static_cast<size_t>(count));
      length_ += count;
      text_[length_] = '\0';
      return;
    }
    appendGrowing(text, count);
  }
  // Lengthens the text by `count` characters, growing as append(text, count)
  // does, and terminates it; the caller writes the characters at the place
  // returned (until then they are undefined). Null when the buffer is left
  // without storage (a growth failed). Lets a caller that writes many small
  // pieces keep its place in a register instead of the buffer's fields.
  char* extend(int32_t count) {
    if (text_ != nullptr && count >= 0 && static_cast<int64_t>(length_) + count < capacity_) {
      char* place = text_ + length_;
      length_ += count;
      text_[length_] = '\0';
      return place;
    }
    return extendGrowing(count);
  }
  // Grows by 32 (at most to kMaxCapacity) when full, then appends.
  void appendChar(char c);

  // Makes room for `size` characters: when the capacity is smaller it becomes
  // size + (size * growthPercent + 50) / 100, or kMaxCapacity when that is
  // more. A size above kMaxCapacity releases the storage.
  void reserve(int64_t size);
  // Makes room for `size` characters with no headroom: when the capacity is
  // smaller it becomes `size`. A size above kMaxCapacity releases the storage.
  void reserveExactly(int64_t size);
  // Stores `percent`, or 0 when it is negative. Used only by reserve().
  void setGrowthPercent(int32_t percent);
  int32_t growthPercent() const { return growthPercent_; }

  // Truncates to `length` characters (not above the current length) and
  // keeps the storage.
  void setLength(int32_t length);
  // Drops the content and any storage, then takes fresh, empty storage of
  // `capacity` characters; text() stays null when that allocation fails.
  void reset(int32_t capacity);
  // Gives back the storage beyond `capacity` characters, keeping the content.
  // Nothing happens when the capacity is not above `capacity` or the content
  // does not fit in it; a failed reallocation keeps the storage as it was.
  void shrink(int32_t capacity);

  // Index of the first match at or after `from`, or -1; -1 unless
  // 0 <= from < length().
  int32_t find(const char* pattern, int32_t from = 0) const;
  int32_t findChar(char c, int32_t from = 0) const;
  int32_t findFirstOf(const char* set, int32_t from) const;
  int32_t findFirstNotOf(const char* set, int32_t from) const;

  // The text from `pos` on (at most `count` characters); an empty buffer of
  // capacity 31 unless 0 <= pos < length().
  StringBuffer substring(int32_t pos) const;
  StringBuffer substring(int32_t pos, int32_t count) const;

  // Turns a to z into A to Z in the first length() characters.
  void toUpper();

 private:
  // Reallocates to `capacity` + 1 bytes; on failure the storage is released.
  void resize(int64_t capacity);
  // Makes room for `needed` characters by growing `extra` beyond the
  // capacity, cut at kMaxCapacity; the storage is released when `needed`
  // is above it.
  void growFor(int64_t needed, int64_t extra);
  // append() and extend() when the bytes do not fit (or the buffer has no
  // storage).
  void appendGrowing(const char* text, int32_t count);
  char* extendGrowing(int32_t count);

  char* text_;
  int32_t length_;
  int32_t capacity_;
  int32_t growthPercent_;
};

}  // namespace cpci

#endif  // KV_FOUNDATION_STRING_BUFFER_H
