// SPDX-License-Identifier: Apache-2.0
// StringMap: the chained hash table shared by the library's tables, the
// parser's attribute table and the configuration properties.
#include "string_map.h"

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <new>

#include "foundation/sip_hash.h"
#include "platform/random_bytes.h"

namespace cpci {

namespace {

// The key of keyed maps, drawn once per process. Should the system have no
// random bytes to give, the clock and the key's own address (which address
// space randomisation moves) stand in: weaker, but still nothing that a
// peer knows in advance.
SipHashKey drawKey() {
  SipHashKey key{0, 0};
  if (platform::randomBytes(&key, sizeof key)) return key;
  key.k0 = static_cast<uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count());
  key.k1 = static_cast<uint64_t>(std::chrono::system_clock::now().time_since_epoch().count()) ^
           reinterpret_cast<uintptr_t>(&key);
  return key;
}

// Drawn as the process starts, before any thread: a local static here would
// be initialised under a guard whose error path brings the C++ runtime's
// exception support into every program, the collector included.
const SipHashKey kProcessKey = drawKey();

const SipHashKey& processKey() { return kProcessKey; }

int32_t thresholdFor(int32_t buckets) { return static_cast<int32_t>(buckets * 0.75); }

// The bucket array, all empty; a failure to allocate it is not expected to
// happen and ends the process rather than leaving a map without buckets.
StringMapEntry** newBuckets(int32_t count) {
  auto* buckets = new (std::nothrow) StringMapEntry*[static_cast<size_t>(count)]();
  if (buckets == nullptr) std::abort();
  return buckets;
}

}  // namespace

StringMap::StringMap() : hashing_(Hashing::kDjb2) { init(64); }

StringMap::StringMap(int32_t requestedBuckets, Hashing hashing) : hashing_(hashing) {
  int32_t buckets = 32;
  while (buckets < requestedBuckets && buckets < (1 << 30)) buckets *= 2;
  init(buckets);
}

void StringMap::init(int32_t buckets) {
  count_ = 0;
  bucketCount_ = buckets;
  threshold_ = thresholdFor(buckets);
  firstUsed_ = buckets;
  lastUsed_ = -1;
  buckets_ = newBuckets(buckets);
}

void StringMap::noteUsed(int32_t bucket) {
  if (bucket < firstUsed_) firstUsed_ = bucket;
  if (bucket > lastUsed_) lastUsed_ = bucket;
}

StringMap::~StringMap() {
  clear();
  delete[] buckets_;
}

int32_t StringMap::hash(const char* key) {
  uint32_t h = 5381;
  for (const signed char* p = reinterpret_cast<const signed char*>(key); *p != 0; ++p) {
    h = h * 33u + static_cast<uint32_t>(static_cast<int32_t>(*p));
  }
  return static_cast<int32_t>(h);
}

int32_t StringMap::hashOf(const char* key) const {
  if (hashing_ == Hashing::kDjb2) return hash(key);
  return static_cast<int32_t>(sipHash24(processKey(), key, std::strlen(key)));
}

StringMapEntry* StringMap::find(const char* key, int32_t h) const {
  for (StringMapEntry* e = buckets_[h & (bucketCount_ - 1)]; e != nullptr; e = e->next) {
    if (std::strcmp(e->key, key) == 0) return e;
  }
  return nullptr;
}

void StringMap::insert(const char* key, void* value) {
  int32_t h = hashOf(key);
  StringMapEntry* existing = find(key, h);
  if (existing != nullptr) {
    existing->value = value;
    return;
  }
  // Every field is set below, so the entry is not zeroed first.
  auto* entry = static_cast<StringMapEntry*>(std::malloc(sizeof(StringMapEntry)));
  if (entry == nullptr) std::abort();
  entry->hash = h;
  entry->key = key;
  entry->value = value;
  int32_t bucket = h & (bucketCount_ - 1);
  entry->next = buckets_[bucket];
  buckets_[bucket] = entry;
  noteUsed(bucket);
  ++count_;
  if (count_ > threshold_) grow();
}

void StringMap::grow() {
  StringMapEntry** old = buckets_;
  int32_t oldFirst = firstUsed_;
  int32_t oldLast = lastUsed_;
  bucketCount_ *= 2;
  threshold_ = thresholdFor(bucketCount_);
  firstUsed_ = bucketCount_;
  lastUsed_ = -1;
  buckets_ = newBuckets(bucketCount_);
  for (int32_t i = oldFirst; i <= oldLast; ++i) {
    StringMapEntry* e = old[i];
    while (e != nullptr) {
      StringMapEntry* following = e->next;
      int32_t bucket = e->hash & (bucketCount_ - 1);
      e->next = buckets_[bucket];
      buckets_[bucket] = e;
      noteUsed(bucket);
      e = following;
    }
  }
  delete[] old;
}

void* StringMap::lookup(const char* key) const {
  StringMapEntry* e = find(key, hashOf(key));
  return e != nullptr ? e->value : nullptr;
}

bool StringMap::contains(const char* key) const { return find(key, hashOf(key)) != nullptr; }

void* StringMap::remove(const char* key, const char** storedKey) {
  if (storedKey != nullptr) *storedKey = nullptr;
  int32_t h = hashOf(key);
  for (StringMapEntry** link = &buckets_[h & (bucketCount_ - 1)]; *link != nullptr;
       link = &(*link)->next) {
    StringMapEntry* e = *link;
    if (std::strcmp(e->key, key) != 0) continue;
    *link = e->next;
    if (storedKey != nullptr) *storedKey = e->key;
    void* value = e->value;
    std::free(e);
    if (count_ > 0) --count_;
    return value;
  }
  return nullptr;
}

void StringMap::forEach(void (*callback)(const char*, void*, void*), void* userData) const {
  for (int32_t i = 0; i < bucketCount_; ++i) {
    for (StringMapEntry* e = buckets_[i]; e != nullptr; e = e->next) callback(e->key, e->value, userData);
  }
}

// Walks from the first used bucket and stops at the last entry: the parser
// clears its table of a few attributes at every tag, and the empty buckets
// around them need no visit.
void StringMap::clear() {
  for (int32_t i = firstUsed_; i <= lastUsed_ && count_ > 0; ++i) {
    StringMapEntry* e = buckets_[i];
    buckets_[i] = nullptr;
    while (e != nullptr) {
      StringMapEntry* following = e->next;
      std::free(e);
      --count_;
      e = following;
    }
  }
  count_ = 0;
  firstUsed_ = bucketCount_;
  lastUsed_ = -1;
}

StringMapIterator::StringMapIterator(const StringMap* map) : map_(map), bucket_(-1), entry_(nullptr) {}

bool StringMapIterator::hasNext() const {
  if (bucket_ >= map_->bucketCount_) return false;
  if (entry_ != nullptr && entry_->next != nullptr) return true;
  for (int32_t i = bucket_ + 1; i < map_->bucketCount_; ++i) {
    if (map_->buckets_[i] != nullptr) return true;
  }
  return false;
}

void StringMapIterator::next() {
  if (bucket_ >= map_->bucketCount_) return;
  if (entry_ != nullptr && entry_->next != nullptr) {
    entry_ = entry_->next;
    return;
  }
  entry_ = nullptr;
  while (++bucket_ < map_->bucketCount_) {
    if (map_->buckets_[bucket_] != nullptr) {
      entry_ = map_->buckets_[bucket_];
      return;
    }
  }
}

const char* StringMapIterator::key() const { return entry_->key; }
void* StringMapIterator::value() const { return entry_->value; }

}  // namespace cpci
