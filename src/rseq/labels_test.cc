#include "rseq/labels.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <random>
#include <string>
#include <string_view>
#include <vector>

namespace tonvert {
namespace {

// Label records as a LABL block holds them (key, name length, name), each
// added to the table at its offset in `bytes`, the input the names are read from.
struct Records {
  LabelTable table;
  std::vector<uint8_t> bytes;

  void add(uint32_t key, std::string_view name) {
    for (const uint32_t value : {key, static_cast<uint32_t>(name.size())}) {
      for (int shift = 24; shift >= 0; shift -= 8)
        bytes.push_back(static_cast<uint8_t>(value >> shift));
    }
    table.add(key, static_cast<uint32_t>(bytes.size()), static_cast<uint32_t>(name.size()));
    bytes.insert(bytes.end(), name.begin(), name.end());
  }
  // The name of the label `key`, if there is one.
  std::optional<std::string_view> find(uint32_t key) const {
    const size_t i = table.firstFrom(key);
    if (i == table.size() || table[i].key != key) return std::nullopt;
    return table.name(i, bytes);
  }
};

TEST(LabelTableTest, LaterRecordReplacesEarlierAndLookupIsExact) {
  Records labels;
  labels.add(10, "first");
  labels.add(4, "four");
  labels.add(10, "second");
  labels.add(7, std::string_view("a\0b", 3));
  labels.add(9, "");
  labels.table.settle();

  EXPECT_EQ(labels.table.size(), 4u);
  EXPECT_EQ(labels.find(10), "second");
  EXPECT_EQ(labels.find(4), "four");
  EXPECT_EQ(labels.find(7), std::string_view("a\0b", 3));
  ASSERT_TRUE(labels.find(9).has_value());
  EXPECT_TRUE(labels.find(9)->empty());
  EXPECT_FALSE(labels.find(8).has_value());
  EXPECT_FALSE(labels.find(0xFFFFFFFF).has_value());

  EXPECT_EQ(labels.table[labels.table.firstFrom(5)].key, 7u);
  EXPECT_EQ(labels.table[labels.table.firstFrom(10)].key, 10u);
  EXPECT_EQ(labels.table.firstFrom(11), labels.table.size());
}

// Many records naming few keys: of each key the record added last stays, as
// a sort that keeps equal keys in order gives.
TEST(LabelTableTest, LastRecordOfEachKeyStaysAmongMany) {
  Records labels;
  const std::string names[] = {"a", "b", "c"};
  for (int round = 0; round < 5000; ++round) {
    for (uint32_t key = 0; key < 3; ++key) labels.add(key * 100, names[(key + round) % 3]);
  }
  labels.table.settle();
  EXPECT_EQ(labels.table.size(), 3u);
  for (uint32_t key = 0; key < 3; ++key) EXPECT_EQ(labels.find(key * 100), names[(key + 4999) % 3]);

  labels.table.clear();
  EXPECT_EQ(labels.table.size(), 0u);
  EXPECT_EQ(labels.table.firstFrom(0), 0u);
}

// firstFrom, with and without a hint, against a plain search of the sorted
// keys, for key sets that are dense, sparse, clustered or spread to the ends
// of the 32-bit range, added in random order, and for queries between, on and
// beyond them.
TEST(LabelTableTest, FirstFromFindsTheSmallestKeyNotBelow) {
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
        std::shuffle(keys.begin(), keys.end(), rng);
        return keys;
      }(),
  };
  for (const std::vector<uint32_t>& keys : keySets) {
    Records labels;
    for (uint32_t key : keys) labels.add(key, "x");
    labels.table.settle();
    std::vector<uint32_t> sorted = keys;
    std::sort(sorted.begin(), sorted.end());
    sorted.erase(std::unique(sorted.begin(), sorted.end()), sorted.end());
    ASSERT_EQ(labels.table.size(), sorted.size());
    std::vector<uint32_t> queries = {0, 1, 0xFFFFFFFE, 0xFFFFFFFF};
    for (uint32_t key : keys) {
      queries.insert(queries.end(), {key - 1, key, key + 1});
    }
    for (int i = 0; i < 500; ++i) queries.push_back(static_cast<uint32_t>(rng()));
    for (uint32_t query : queries) {
      SCOPED_TRACE("query " + std::to_string(query) + " of " + std::to_string(keys.size()));
      const auto expected = std::lower_bound(sorted.begin(), sorted.end(), query);
      const size_t found = labels.table.firstFrom(query);
      ASSERT_EQ(found, static_cast<size_t>(expected - sorted.begin()));
      if (found < labels.table.size()) {
        EXPECT_EQ(labels.table[found].key, *expected);
      }
      // From any hint, before, at or after the answer, or past the end.
      const size_t size = labels.table.size();
      for (size_t hint : {size_t{0}, found, found - 1, found + 1, found + 5, found / 2, size,
                          size + 1, static_cast<size_t>(rng()) % (size + 1)}) {
        ASSERT_EQ(labels.table.firstFrom(query, hint), found) << "hint " << hint;
      }
    }
  }
}

}  // namespace
}  // namespace tonvert
