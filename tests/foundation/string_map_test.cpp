// SPDX-License-Identifier: Apache-2.0
#include "foundation/string_map.h"

#include <gtest/gtest.h>

#include <algorithm>

#include <string>
#include <utility>
#include <vector>

using namespace cpci;

namespace {

// Collects keys in the order the map's iterator gives them. Each key is read only after next() has
// moved onto it, so an empty map yields an empty vector.
std::vector<std::string> iterationOrder(const StringMap& map) {
  std::vector<std::string> keys;
  StringMapIterator it = map.iterator();
  while (it.hasNext()) {
    it.next();
    keys.push_back(it.key());
  }
  return keys;
}

// 2^blocks distinct keys with one djb2 hash: each is a row of blocks "AB"
// or "B!", which hash alike ('A' * 33 + 'B' == 'B' * 33 + '!').
std::vector<std::string> djb2Collisions(int blocks) {
  std::vector<std::string> keys;
  // Bit b of i picks block b. With blocks = 2, i = 1 gives "B!AB" and i = 2 gives "AB!B". Every
  // block adds the same amount to the running hash, so all 2^blocks keys hash alike.
  for (int i = 0; i < (1 << blocks); ++i) {
    std::string key;
    for (int b = 0; b < blocks; ++b) key += (i >> b) & 1 ? "B!" : "AB";
    keys.push_back(key);
  }
  return keys;
}

int value(int n) { return n; }
// Gives an int's address as the untyped value that the map stores.
void* asValue(int* n) { return n; }

TEST(StringMapTest, BucketCountIsPowerOfTwoOfAtLeast32) {
  struct Case {
    int requested, buckets;
  } cases[] = {{0, 32}, {1, 32}, {32, 32}, {33, 64}, {64, 64}, {65, 128}};
  for (const Case& c : cases) EXPECT_EQ(StringMap(c.requested).bucketCount(), c.buckets) << c.requested;
  // The default constructor gives 64 buckets.
  EXPECT_EQ(StringMap().bucketCount(), 64);
}

TEST(StringMapTest, HashIsDjb2OverSignedBytes) {
  // The empty string leaves the start value. Each byte then multiplies by 33 and adds the byte, so
  // "a" gives 5381 * 33 + 97.
  EXPECT_EQ(StringMap::hash(""), 5381);
  EXPECT_EQ(StringMap::hash("a"), 5381 * 33 + 'a');
  // A byte above 0x7f counts as the byte minus 256.
  EXPECT_EQ(StringMap::hash("\xff"), 5381 * 33 - 1);
}

// A keyed map spreads keys that djb2 puts in one bucket: a djb2 map visits
// them newest first, as one chain; a keyed map visits them in the order of
// buckets that its secret key decides, and serves them like any map.
TEST(StringMapTest, AKeyedMapSpreadsKeysThatCollideUnderDjb2) {
  // Six blocks give 64 keys. The assertion checks that all of them share keys[0]'s djb2 hash.
  std::vector<std::string> keys = djb2Collisions(6);
  for (const std::string& key : keys) ASSERT_EQ(StringMap::hash(key.c_str()), StringMap::hash(keys[0].c_str()));
  // A djb2 map keeps the keys as one chain with the newest at its head, so it visits them in
  // reverse insertion order.
  std::vector<std::string> newestFirst(keys.rbegin(), keys.rend());

  // 4096 buckets keep the 64 entries far from the growth point. Growth reverses chains and would
  // spoil the newest-first order.
  StringMap djb2(4096);
  StringMap keyed(4096, StringMap::Hashing::kKeyed);
  std::vector<int> values(keys.size());
  for (size_t i = 0; i < keys.size(); ++i) {
    djb2.insert(keys[i].c_str(), &values[i]);
    keyed.insert(keys[i].c_str(), &values[i]);
  }
  EXPECT_EQ(iterationOrder(djb2), newestFirst);
  std::vector<std::string> order = iterationOrder(keyed);
  EXPECT_NE(order, newestFirst);
  // Only the order differs. Sorted, the keyed map's visits match the keys one for one, so it
  // visits each key exactly once.
  std::sort(order.begin(), order.end());
  std::vector<std::string> sorted = keys;
  std::sort(sorted.begin(), sorted.end());
  EXPECT_EQ(order, sorted);

  for (size_t i = 0; i < keys.size(); ++i) EXPECT_EQ(keyed.lookup(keys[i].c_str()), &values[i]);
  int replacement = 0;
  keyed.insert(std::string(keys[5]).c_str(), &replacement);
  EXPECT_EQ(keyed.lookup(keys[5].c_str()), &replacement);
  const char* stored = nullptr;
  // remove returns the removed value and writes the key pointer it held to its second argument.
  EXPECT_EQ(keyed.remove(keys[5].c_str(), &stored), &replacement);
  EXPECT_EQ(stored, keys[5].c_str()) << "the first key stays stored";
  EXPECT_FALSE(keyed.contains(keys[5].c_str()));
  // 64 keys less the removed one leaves 63.
  EXPECT_EQ(keyed.size(), 63);
}

TEST(StringMapTest, GroupNamesFallInTheirBucketsAndIterateInBucketOrder) {
  const char* names[] = {"Epoch", "Epoch_All", "Packet_References"};
  // The default map has 64 buckets, so a key's bucket is its hash's low six bits.
  int expectedBuckets[] = {52, 12, 62};
  for (int i = 0; i < 3; ++i) EXPECT_EQ(StringMap::hash(names[i]) & 63, expectedBuckets[i]) << names[i];

  // The expected order follows the buckets (12, 52, 62), not the order of insertion.
  const std::vector<std::string> expected = {"Epoch_All", "Epoch", "Packet_References"};
  // Three insertion orders all give the same visit order.
  int orders[][3] = {{0, 1, 2}, {2, 1, 0}, {1, 2, 0}};
  for (auto& order : orders) {
    StringMap map;
    for (int i : order) map.insert(names[i], nullptr);
    EXPECT_EQ(iterationOrder(map), expected);
  }
}

TEST(StringMapTest, GrowsOnThe49thEntryAndKeepsEveryEntry) {
  StringMap map;
  std::vector<std::string> keys;
  for (int i = 0; i < 49; ++i) keys.push_back("key" + std::to_string(i));
  std::vector<int> values(49);
  for (int i = 0; i < 48; ++i) map.insert(keys[i].c_str(), &values[i]);
  EXPECT_EQ(map.bucketCount(), 64);
  map.insert(keys[48].c_str(), &values[48]);
  EXPECT_EQ(map.bucketCount(), 128);
  EXPECT_EQ(map.size(), 49);
  // Every entry is still found after the rehash.
  for (int i = 0; i < 49; ++i) EXPECT_EQ(map.lookup(keys[i].c_str()), &values[i]);
}

// Two keys whose hashes agree in their low six bits share a bucket in a map
// of 32 buckets and in one of 64.
std::pair<std::string, std::string> collidingPair() {
  // Candidates start at 'b', so none can equal "a". Matching low six bits also means matching low
  // five bits, which share a bucket in a 32-bucket map.
  for (char c = 'b'; c <= 'z'; ++c) {
    for (char d = 'a'; d <= 'z'; ++d) {
      std::string candidate{c, d};
      if ((StringMap::hash(candidate.c_str()) & 63) == (StringMap::hash("a") & 63)) return {"a", candidate};
    }
  }
  // An empty pair means no candidate matched; callers check second for emptiness.
  return {};
}

int positionOf(const std::vector<std::string>& keys, const std::string& key) {
  for (size_t i = 0; i < keys.size(); ++i) {
    if (keys[i] == key) return static_cast<int>(i);
  }
  // -1 when the key is absent.
  return -1;
}

TEST(StringMapTest, GrowthReversesEachChain) {
  auto [first, second] = collidingPair();
  ASSERT_FALSE(second.empty());
  // Both keys land in the same one of 32 buckets, so the newer one, second, comes first.
  StringMap map(32);
  map.insert(first.c_str(), nullptr);
  map.insert(second.c_str(), nullptr);
  auto before = iterationOrder(map);
  EXPECT_LT(positionOf(before, second), positionOf(before, first));

  std::vector<std::string> fillers;
  // 23 fillers bring the map to 25 entries, which grows 32 buckets to 64. The pair still shares a
  // bucket there, and the move relinks it oldest first.
  for (int i = 0; i < 23; ++i) fillers.push_back("filler" + std::to_string(i));
  for (const std::string& k : fillers) map.insert(k.c_str(), nullptr);
  EXPECT_EQ(map.bucketCount(), 64);
  auto after = iterationOrder(map);
  EXPECT_EQ(after.size(), 25u);
  EXPECT_LT(positionOf(after, first), positionOf(after, second));
}

TEST(StringMapTest, SameBucketIsVisitedNewestFirst) {
  auto [first, second] = collidingPair();
  // In the default 64 buckets the pair shares a bucket as well.
  StringMap map;
  map.insert(first.c_str(), nullptr);
  map.insert(second.c_str(), nullptr);
  EXPECT_EQ(iterationOrder(map), (std::vector<std::string>{second, first}));
}

TEST(StringMapTest, InsertOfExistingKeyReplacesValueAndKeepsStoredKeyAndOrder) {
  StringMap map;
  int one = value(1), two = value(2);
  // Two buffers with equal text let the test tell which pointer the map keeps as its key.
  std::string storedKey = "Epoch", laterKey = "Epoch";
  map.insert(storedKey.c_str(), asValue(&one));
  map.insert("Epoch_All", nullptr);
  auto before = iterationOrder(map);
  // Re-inserting "Epoch" replaces only the value. The size stays 2, the visit order is unchanged,
  // and the removed key is still storedKey's buffer.
  map.insert(laterKey.c_str(), asValue(&two));
  EXPECT_EQ(map.size(), 2);
  EXPECT_EQ(map.lookup("Epoch"), &two);
  EXPECT_EQ(iterationOrder(map), before);
  const char* removedKey = nullptr;
  map.remove("Epoch", &removedKey);
  EXPECT_EQ(removedKey, storedKey.c_str());
}

TEST(StringMapTest, LookupContainsAndRemove) {
  StringMap map;
  int one = 1;
  map.insert("present", asValue(&one));
  // A null value makes lookup look the same as for an absent key. contains tells the two apart.
  map.insert("null", nullptr);
  EXPECT_EQ(map.lookup("present"), &one);
  EXPECT_EQ(map.lookup("null"), nullptr);
  EXPECT_TRUE(map.contains("null"));
  EXPECT_FALSE(map.contains("absent"));

  // The preset shows that remove writes null to the key out-parameter on a miss.
  const char* stored = "garbage";
  EXPECT_EQ(map.remove("absent", &stored), nullptr);
  EXPECT_EQ(stored, nullptr);
  EXPECT_EQ(map.remove("present", &stored), &one);
  EXPECT_STREQ(stored, "present");
  EXPECT_EQ(map.size(), 1);
  EXPECT_FALSE(map.contains("present"));
}

// Clearing stops once the last entry is freed: entries spread over many
// buckets, some of them removed before, must all go all the same.
TEST(StringMapTest, EmptyAndClearedMapsVisitNothing) {
  StringMap map;
  EXPECT_FALSE(map.iterator().hasNext());
  std::vector<std::string> keys;
  for (int i = 0; i < 40; ++i) keys.push_back("key" + std::to_string(i));
  for (const std::string& key : keys) map.insert(key.c_str(), nullptr);
  // The key out-parameter can be left off.
  map.remove("key7");
  map.remove("key31");
  map.clear();
  EXPECT_EQ(map.size(), 0);
  // 40 entries never reach the growth point, and clear does not shrink the bucket array.
  EXPECT_EQ(map.bucketCount(), 64);
  EXPECT_FALSE(map.iterator().hasNext());
  int calls = 0;
  // forEach passes each key, each value and the caller's pointer. Here it counts calls, which must
  // stay at 0.
  map.forEach([](const char*, void*, void* user) { ++*static_cast<int*>(user); }, &calls);
  EXPECT_EQ(calls, 0);
  for (const std::string& key : keys) EXPECT_FALSE(map.contains(key.c_str())) << key;
  // The cleared map still takes and finds new entries.
  map.insert("again", &calls);
  EXPECT_EQ(map.lookup("again"), &calls);
  EXPECT_EQ(map.size(), 1);
}

// A clear walks only the buckets that entries went into: the growth from
// 32 to 64 buckets moves some keys past every bucket used before it, and
// keys put in after a clear must be found by the next one.
TEST(StringMapTest, ClearRemovesEntriesMovedByGrowthAndPutInAfterAnEarlierClear) {
  std::vector<std::string> keys;
  for (int i = 0; i < 25; ++i) keys.push_back("key" + std::to_string(i));
  // A key with bit 5 set lands at bucket 32 or above once there are 64 buckets, which no bucket of
  // the 32-bucket map could hold.
  ASSERT_TRUE(std::any_of(keys.begin(), keys.end(),
                          [](const std::string& key) { return (StringMap::hash(key.c_str()) & 32) != 0; }));
  StringMap map(32);
  auto expectEmpty = [&](const char* when) {
    EXPECT_EQ(map.size(), 0) << when;
    EXPECT_TRUE(iterationOrder(map).empty()) << when;
    for (const std::string& key : keys) EXPECT_FALSE(map.contains(key.c_str())) << when << ": " << key;
  };
  for (const std::string& key : keys) map.insert(key.c_str(), nullptr);
  // 25 keys go past the growth point of 32 buckets.
  ASSERT_EQ(map.bucketCount(), 64);
  map.clear();
  expectEmpty("after the growth");
  // Refilling after the first clear checks that the next clear still finds entries put in since.
  for (const std::string& key : keys) map.insert(key.c_str(), nullptr);
  ASSERT_EQ(map.size(), 25);
  map.clear();
  expectEmpty("after the second clear");
}

TEST(StringMapTest, ForEachFollowsIterationOrder) {
  StringMap map;
  for (const char* k : {"Packet_References", "Epoch", "Epoch_All", "x", "y"}) map.insert(k, nullptr);
  std::vector<std::string> visited;
  // The callback's user pointer is the vector of keys visited.
  map.forEach([](const char* key, void*, void* user) { static_cast<std::vector<std::string>*>(user)->push_back(key); },
              &visited);
  EXPECT_EQ(visited, iterationOrder(map));
}

}  // namespace
