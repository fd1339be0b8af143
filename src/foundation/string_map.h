// SPDX-License-Identifier: Apache-2.0
// StringMap: a chained hash table from NUL-terminated keys to untyped
// pointers, and StringMapIterator, its cursor.
//
// The map stores the caller's key and value pointers as they are: it never
// copies them and never releases them, on replace, remove, clear or
// destruction. A stored key must stay valid and unchanged while it is in the
// map, and must not be null.
//
// The hash (djb2 over signed bytes), the power-of-two bucket count, the growth
// rule and the iteration order (buckets ascending, each chain head to tail,
// newest first until a growth reverses a chain) are part of the contract: the
// order of the attribute groups in the registration message follows them.
//
// A map whose keys come from a peer (the attributes of a request line) is
// made keyed instead: it hashes with SipHash-2-4 under a key drawn at random
// once per process, so that no one who chooses the keys can make them
// collide and every operation stays at its usual cost. Its iteration order
// follows its buckets in the same way but differs from process to process.
#ifndef KV_FOUNDATION_STRING_MAP_H
#define KV_FOUNDATION_STRING_MAP_H

#include <cstdint>

namespace cpci {

class StringMap;

// A cursor over a StringMap. Use: while (it.hasNext()) { it.next(); it.key(); }
// The map must not change while a cursor walks it (values may be released).
class StringMapIterator {
 public:
  explicit StringMapIterator(const StringMap* map);
  virtual ~StringMapIterator() = default;
  StringMapIterator(const StringMapIterator&) = default;
  StringMapIterator& operator=(const StringMapIterator&) = default;

  bool hasNext() const;
  void next();
  // Valid only after a next() that reached an entry.
  const char* key() const;
  void* value() const;

 private:
  const StringMap* map_;
  int32_t bucket_;
  const struct StringMapEntry* entry_;
};

struct StringMapEntry {
  StringMapEntry* next;
  int32_t hash;
  const char* key;
  void* value;
};

class StringMap {
 public:
  enum class Hashing {
    kDjb2,   // the fixed hash of the contract
    kKeyed,  // SipHash-2-4 under the process's random key
  };

  // 64 buckets, growth on the 49th entry, djb2.
  StringMap();
  // 32 buckets doubled until at least `requestedBuckets`.
  explicit StringMap(int32_t requestedBuckets, Hashing hashing = Hashing::kDjb2);
  virtual ~StringMap();

  StringMap(const StringMap&) = delete;
  StringMap& operator=(const StringMap&) = delete;

  // Adds the pair, or replaces the value of an equal key; the stored key then
  // stays and `key` is not kept.
  void insert(const char* key, void* value);
  // The value, or null both for an absent key and for a stored null value.
  void* lookup(const char* key) const;
  bool contains(const char* key) const;
  // Unlinks the entry and returns its value (null when absent). When
  // `storedKey` is given it receives the stored key, or null, so that the
  // caller can release it.
  void* remove(const char* key, const char** storedKey = nullptr);
  // Calls `callback` for every entry in iteration order.
  void forEach(void (*callback)(const char* key, void* value, void* userData),
               void* userData) const;
  // Frees every entry; the bucket count stays. Walks only the buckets from
  // the first to the last that an entry went into since the last clear.
  void clear();
  StringMapIterator iterator() const { return StringMapIterator(this); }

  int32_t size() const { return count_; }
  int32_t bucketCount() const { return bucketCount_; }

  // The djb2 hash of `key`, which selects the bucket in an unkeyed map.
  static int32_t hash(const char* key);

 private:
  friend class StringMapIterator;

  void init(int32_t buckets);
  void grow();
  void noteUsed(int32_t bucket);
  int32_t hashOf(const char* key) const;
  StringMapEntry* find(const char* key, int32_t h) const;

  Hashing hashing_;
  int32_t count_;
  int32_t bucketCount_;
  int32_t threshold_;
  // Every entry is in a bucket from firstUsed_ to lastUsed_ (none when
  // firstUsed_ > lastUsed_); buckets emptied by remove() may lie between.
  int32_t firstUsed_;
  int32_t lastUsed_;
  StringMapEntry** buckets_;
};

}  // namespace cpci

#endif  // KV_FOUNDATION_STRING_MAP_H
