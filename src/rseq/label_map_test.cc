/*
 * Checks LabelMap through its public calls alone: keys are set out of order and repeated, so the
 * expected names and sizes hold only if the sorting and the removal of duplicates that lookups
 * start work.
 */
#include "rseq/label_map.h"

#include <gtest/gtest.h>

#include <string>

namespace tonvert {
namespace {

TEST(LabelMapTest, LaterNameReplacesEarlierAndLookupIsExact) {
  LabelMap labels;
  labels.set(10, "first");
  labels.set(4, "four");
  labels.set(10, "second");
  // The explicit length keeps the zero byte, at which a plain literal would end.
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
  // Past the last key, 10, there is no label to return.
  EXPECT_EQ(labels.firstFrom(11), nullptr);
}

// Many records naming few keys are compacted while they are read: the last
// name of each key still wins across compactions.
TEST(LabelMapTest, ReplacementHoldsAcrossCompaction) {
  // The 15000 records compact first at 1024 entries, then each time the map reaches 1030.
  LabelMap labels;
  const std::string names[] = {"a", "b", "c"};
  for (int round = 0; round < 5000; ++round) {
    for (uint32_t key = 0; key < 3; ++key) labels.set(key * 100, names[(key + round) % 3]);
  }
  EXPECT_EQ(labels.size(), 3u);
  // The last round is 4999, so key 0 ends with names[1], "b".
  for (uint32_t key = 0; key < 3; ++key) EXPECT_EQ(labels.find(key * 100), names[(key + 4999) % 3]);

  labels.clear();
  EXPECT_EQ(labels.size(), 0u);
  EXPECT_EQ(labels.firstFrom(0), nullptr);
}

}  // namespace
}  // namespace tonvert
