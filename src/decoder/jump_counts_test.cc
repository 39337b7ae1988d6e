#include "decoder/jump_counts.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <random>

namespace tonvert {
namespace {

// Random arrivals and resets against a plain map, on inputs whose counts
// span one group, several and several levels of groups: every arrival must
// return what the map counts.
TEST(JumpCountsTest, MatchesAPlainMap) {
  for (const uint64_t size : {uint64_t{1}, uint64_t{70}, uint64_t{5000}, uint64_t{300'000}}) {
    SCOPED_TRACE(size);
    JumpCounts counts(size);
    std::map<uint32_t, int> model;
    std::mt19937 random(static_cast<uint32_t>(size));
    // Places clustered in a few spots, so that counts grow and resets meet them.
    std::uniform_int_distribution<uint64_t> spot(0, size - 1);
    const uint64_t spots[] = {spot(random), spot(random), spot(random), 0, size - 1};
    for (int step = 0; step < 20'000; ++step) {
      const uint64_t near = spots[random() % 5];
      const auto place = static_cast<uint32_t>(std::min(size - 1, near + random() % 200));
      const unsigned what = random() % 16;
      if (what < 12) {
        int& expected = model[place];
        if (expected < 255) ++expected;
        ASSERT_EQ(counts.arrive(place), expected) << "step " << step << ", place " << place;
      } else if (what < 15) {
        const uint64_t from = random() % 2 ? place : spot(random);
        const uint64_t to = from + random() % (what == 14 ? size : 300);
        counts.reset(from, to);
        model.erase(model.lower_bound(static_cast<uint32_t>(from)),
                    to > UINT32_MAX ? model.end() : model.lower_bound(static_cast<uint32_t>(to)));
      } else if (random() % 8 == 0) {
        counts.clear();
        model.clear();
      }
    }
  }
}

// A count stops at 255, so that 100 laps never wrap it.
TEST(JumpCountsTest, CountsStopAt255) {
  JumpCounts counts(10);
  for (int i = 1; i <= 300; ++i) EXPECT_EQ(counts.arrive(3), std::min(i, 255));
  counts.reset(3, 4);
  EXPECT_EQ(counts.arrive(3), 1);
  EXPECT_EQ(counts.arrive(2), 1);
  counts.reset(0, 3);  // 3 itself is not in the range
  EXPECT_EQ(counts.arrive(3), 2);
  EXPECT_EQ(counts.arrive(2), 1);
}

}  // namespace
}  // namespace tonvert
