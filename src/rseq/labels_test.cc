#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "rseq/label_map.h"

namespace tonvert {
namespace {

TEST(LabelMapTest, LaterNameReplacesEarlierAndLookupIsExact) {
  LabelMap labels;
  labels.set(10, "first");
  labels.set(4, "four");
  labels.set(10, "second");
  labels.set(7, std::string_view("a\0b", 3));
  labels.set(9, "");

  EXPECT_EQ(labels.size(), 4u);
  EXPECT_EQ(labels.find(10), "second");
  EXPECT_EQ(labels.find(7)->size(), 3u);
  ASSERT_TRUE(labels.find(9).has_value());
  EXPECT_TRUE(labels.find(9)->empty());
  EXPECT_FALSE(labels.find(8).has_value());
  EXPECT_FALSE(labels.find(0xFFFFFFFF).has_value());

  ASSERT_NE(labels.firstFrom(5), nullptr);
  EXPECT_EQ(labels.firstFrom(5)->key, 7u);
  EXPECT_EQ(labels.firstFrom(10)->key, 10u);
  EXPECT_EQ(labels.firstFrom(11), nullptr);
}

// Many records naming few keys are compacted while they are read: the last
// name of each key still wins across compactions.
TEST(LabelMapTest, ReplacementHoldsAcrossCompaction) {
  LabelMap labels;
  const std::string names[] = {"a", "b", "c"};
  for (int round = 0; round < 5000; ++round) {
    for (uint32_t key = 0; key < 3; ++key) labels.set(key * 100, names[(key + round) % 3]);
  }
  EXPECT_EQ(labels.size(), 3u);
  for (uint32_t key = 0; key < 3; ++key) EXPECT_EQ(labels.find(key * 100), names[(key + 4999) % 3]);

  labels.clear();
  EXPECT_EQ(labels.size(), 0u);
  EXPECT_EQ(labels.firstFrom(0), nullptr);
}

// firstFrom against a plain search of the sorted keys, for key sets that are
// dense, sparse, clustered or spread to the ends of the 32-bit range, and for
// queries between, on and beyond them.
TEST(LabelMapTest, FirstFromFindsTheSmallestKeyNotBelow) {
  std::mt19937 rng(7);
  const std::vector<std::vector<uint32_t>> keySets = {
      {},
      {0},
      {0xFFFFFFFF},
      {0, 1, 2, 3, 4, 5, 6, 7},
      {5, 1000, 0x10000000, 0xFFFFFFF0, 0xFFFFFFFF},
      [&] {
        std::vector<uint32_t> keys;
        for (int i = 0; i < 3000; ++i) keys.push_back(static_cast<uint32_t>(rng()));
        return keys;
      }(),
      [&] {  // most keys in one narrow cluster, a few far away
        std::vector<uint32_t> keys;
        for (uint32_t i = 0; i < 2000; ++i) keys.push_back(0x400000 + 3 * i);
        keys.push_back(0xF0000000);
        keys.push_back(17);
        return keys;
      }(),
  };
  for (const std::vector<uint32_t>& keys : keySets) {
    LabelMap labels;
    for (uint32_t key : keys) labels.set(key, "x");
    std::vector<uint32_t> sorted = keys;
    std::sort(sorted.begin(), sorted.end());
    std::vector<uint32_t> queries = {0, 1, 0xFFFFFFFE, 0xFFFFFFFF};
    for (uint32_t key : keys) {
      queries.insert(queries.end(), {key - 1, key, key + 1});
    }
    for (int i = 0; i < 500; ++i) queries.push_back(static_cast<uint32_t>(rng()));
    for (uint32_t query : queries) {
      const auto expected = std::lower_bound(sorted.begin(), sorted.end(), query);
      const Label* found = labels.firstFrom(query);
      SCOPED_TRACE("query " + std::to_string(query) + " of " + std::to_string(keys.size()));
      if (expected == sorted.end()) {
        EXPECT_EQ(found, nullptr);
      } else {
        ASSERT_NE(found, nullptr);
        EXPECT_EQ(found->key, *expected);
      }
    }
  }
}

}  // namespace
}  // namespace tonvert
