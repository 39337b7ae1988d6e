// Replays, through the fuzz target's own checks (conversion_check.h), every
// input that once made it fail and the sample files its seeds come from.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "support/conversion_check.h"
#include "support/rseq_samples.h"
#include "tonvert/tonvert.h"

namespace tonvert::testing {
namespace {

// Reads the bytes as they are; for a kept input the first byte chooses the options and the rest is
// the file under test.
std::vector<uint8_t> readFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

TEST(RegressionTest, EveryKeptFuzzInputPassesTheChecks) {
  int replayed = 0;
  ConversionResult conversion;
  for (const auto& entry : std::filesystem::directory_iterator(TONVERT_REGRESSIONS)) {
    if (entry.path().extension() == ".md") continue;
    const std::vector<uint8_t> input = readFile(entry.path());
    // The input goes in whole, without fuzzInput(), because it already starts with its options
    // byte.
    EXPECT_EQ(checkConversion(input, conversion), "") << entry.path();
    EXPECT_EQ(checkInspection(input), "") << entry.path();
    EXPECT_EQ(checkImport(input), "") << entry.path();
    ++replayed;
  }
  // Without this count, an empty folder would pass with nothing replayed.
  EXPECT_GT(replayed, 0) << "no input in " << TONVERT_REGRESSIONS;
}

TEST(RegressionTest, SamplesPassTheChecksUnderEveryOption) {
  ConversionResult conversion;
  for (const SampleFile& sample : featureSamples()) {
    // The values 0 to 15 are every combination of the four low bits optionsOf() reads.
    for (int options = 0; options < 16; ++options) {
      EXPECT_EQ(checkConversion(fuzzInput(static_cast<uint8_t>(options), sample.rseq), conversion),
                "")
          << sample.name << " with options " << options;
      // checkConversion() only asks that the result and the printed lines agree on a cut, so a
      // sample cut short would pass it; completeness needs its own check.
      EXPECT_TRUE(conversion.complete) << sample.name << " with options " << options;
      EXPECT_EQ(checkInspection(fuzzInput(static_cast<uint8_t>(options), sample.rseq)), "")
          << sample.name << " with options " << options;
    }
  }
  Options markers;
  markers.loopMarkers = true;
  for (const SampleFile& sample : featureSamples()) {
    const Conversion converted = convert(sample.rseq, sample.name, markers);
    // 16 sets loopCc, the one option checkImport() takes from this byte, so each file is imported
    // without and with it.
    for (uint8_t options : {0, 16}) {
      EXPECT_EQ(checkImport(fuzzInput(options, converted.midi)), "") << sample.name << " imported";
    }
  }
  for (uint32_t seed = 1; seed <= 200; ++seed) {
    // The low four bits of the seed walk through the option sets: seed 15 sets all four, seed 16
    // none.
    EXPECT_EQ(checkConversion(fuzzInput(static_cast<uint8_t>(seed & 15), randomSequence(seed)),
                              conversion),
              "")
        << "random sequence " << seed;
  }
}

// The executable's fault tests run them under memory limits; here every one
// also meets the checks, and ends as expected: completely or cut short.
TEST(RegressionTest, ResourceBombsEndAsExpected) {
  ConversionResult conversion;
  for (const ResourceBomb& bomb : resourceBombs()) {
    EXPECT_EQ(checkConversion(fuzzInput(false, false, bomb.rseq), conversion), "") << bomb.name;
    EXPECT_EQ(conversion.complete, bomb.outcome == BombOutcome::kComplete) << bomb.name;
    // The added newline makes the match run to the end of a printed line, so a longer line with
    // the same beginning does not count.
    EXPECT_NE(conversion.printed.find(bomb.expectedLine + "\n"), std::string::npos)
        << bomb.name << " printed:\n"
        << conversion.printed.substr(0, 2000);
  }
}

}  // namespace
}  // namespace tonvert::testing
