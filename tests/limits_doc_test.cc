// The documents state the bounds that src/common/limits.h keeps: the public
// header's comment, the README and the manual. The expected texts are made
// from the constants, so a changed constant fails here until the documents
// say it.

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "common/limits.h"

namespace tonvert {
namespace {

// Paths are taken relative to the source tree, so the working directory of the test run does not
// matter. EXPECT is used because gtest's ASSERT macros cannot return from a function that has a
// return value. A document that cannot be opened is reported here by its path and comes back as an
// empty string, so its phrases then fail as well.
std::string readText(const std::string& relative) {
  std::ifstream in(std::string(TONVERT_SOURCE_DIR) + "/" + relative);
  EXPECT_TRUE(in.good()) << relative;
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Runs of white space as one space.
std::string squeezed(const std::string& text) {
  // The documents wrap their lines where they like, and a phrase may fall across a break. With
  // each run of white space as one space it still matches, as long as the expected phrase itself
  // uses single spaces.
  return std::regex_replace(text, std::regex("\\s+"), " ");
}

// The comment at the head of the public header, without its "//" marks and
// the backticks of code.
std::string headerComment() {
  std::istringstream lines(readText("include/tonvert/tonvert.h"));
  std::string comment;
  // The first line that does not begin with "//" ends the head, and that includes an empty line.
  // Bounds stated further down are not seen here. The newline added after each line keeps its last
  // word apart from the next line's first until squeezed() makes it a space.
  for (std::string line; std::getline(lines, line) && line.rfind("//", 0) == 0;) {
    comment += line.substr(2) + "\n";
  }
  return squeezed(std::regex_replace(comment, std::regex("`"), ""));
}

// The README as it reads, without the backticks of code.
std::string readme() {
  return squeezed(std::regex_replace(readText("README.md"), std::regex("`"), ""));
}

// The manual as it reads: the request names at the start of lines, the
// quotes around their arguments and the font changes dropped; the special
// characters it uses for the bounds as the README writes them.
std::string manual() {
  std::string text = readText("doc/tonvert.1");
  // This has to run before squeezed(), because it recognises a request by the line break in front
  // of it. A line ".B 1 to 9" becomes "1 to 9".
  text = std::regex_replace(text, std::regex("\\n\\.[A-Z]+ ?"), "\n");
  text = std::regex_replace(text, std::regex("\\\\f[BIRP]|\""), "");
  text = std::regex_replace(text, std::regex("\\\\\\(mu"), "×");
  // The manual escapes each hyphen of an option, so "\-\-loops" becomes "--loops" and can be
  // compared with the phrases below.
  text = std::regex_replace(text, std::regex("\\\\-"), "-");
  text = std::regex_replace(text, std::regex("\\\\~"), " ");
  return squeezed(text);
}

// 1000000 as "1,000,000".
std::string grouped(uint64_t value) {
  const std::string digits = std::to_string(value);
  std::string text;
  for (size_t i = 0; i < digits.size(); ++i) {
    // A comma goes before a digit when the digits left, this one included, are a multiple of
    // three. For 1000000 that is at i = 1 with six left and at i = 4 with three left. The check on
    // i keeps 100000 from starting with a comma.
    if (i > 0 && (digits.size() - i) % 3 == 0) text += ',';
    text += digits[i];
  }
  return text;
}

std::string mebibytes(uint64_t bytes) {
  // The shift drops any remainder, so a bound that is not a whole number of MiB would be looked
  // for as a smaller one. 16 << 20 gives "16 MiB".
  EXPECT_EQ(bytes % (1u << 20), 0u);
  return std::to_string(bytes >> 20) + " MiB";
}

std::string kibibytes(uint64_t bytes) {
  EXPECT_EQ(bytes % (1u << 10), 0u);
  return std::to_string(bytes >> 10) + " KiB";
}

// The allowances of the labels and blocks in the facts and the listing, in
// the words of a document: `plus` between base and growth, `per` after the
// growth, `at` before a block's cost.
struct Allowances {
  std::string labels, labelCost, blocks;
};
Allowances allowances(const std::string& plus, const std::string& per, const std::string& at) {
  return {"fits in " + kibibytes(labelOutputLimit(0)) + plus +
              std::to_string(labelOutputLimit(1) - labelOutputLimit(0)) + per,
          "counted at " + std::to_string(labelOutputCost(0)) + " bytes" + plus +
              std::to_string(labelOutputCost(1) - labelOutputCost(0)) + " per name byte",
          "past " + kibibytes(blockOutputLimit(0)) + plus +
              std::to_string(blockOutputLimit(1) - blockOutputLimit(0)) + per + at +
              std::to_string(kBlockOutputCost) + " bytes"};
}

std::string gibibytes(uint64_t bytes) {
  EXPECT_EQ(bytes % (uint64_t{1} << 30), 0u);
  return std::to_string(bytes >> 30) + " GiB";
}

std::string powerOfTwo(uint64_t value) {
  // A power of two has a single bit set, which value - 1 clears: 8 & 7 is 0, and the loop then
  // stops at exponent 3 for "2^3". Any other value would be rounded up to the next power, so it is
  // reported here.
  EXPECT_EQ(value & (value - 1), 0u);
  int exponent = 0;
  while ((uint64_t{1} << exponent) < value) ++exponent;
  return "2^" + std::to_string(exponent);
}

// "A + B x SIZE" in the document's words for the multiplication and the size.
std::string sum(const std::string& base, uint64_t perByte, const std::string& times,
                const std::string& size) {
  // The factor is written without commas. expectOnlyKnownSums() builds its list in the same form,
  // so a change of format here has to be made there too.
  return base + " + " + std::to_string(perByte) + " " + times + " " + size;
}

void expectStates(const std::string& document, const std::string& name,
                  const std::vector<std::string>& phrases) {
  // The check does not stop at the first missing phrase, so one run lists all that a changed
  // constant has made stale.
  for (const std::string& phrase : phrases) {
    EXPECT_NE(document.find(phrase), std::string::npos) << name << " does not say: " << phrase;
  }
}

// Every "BASE + N × " a document holds is one of the bounds: a base and a
// growth per input byte that limits.h has.
void expectOnlyKnownSums(const std::string& document, const std::string& name) {
  // Base and growth are compared as a pair: the base of the log bound with the growth of the event
  // bound is refused even though limits.h has both numbers.
  const std::vector<std::string> known = {
      grouped(kWorkBase) + " + " + std::to_string(kWorkPerInputByte),
      mebibytes(kEventBase) + " + " + std::to_string(kEventsPerInputByte),
      mebibytes(kLogBase) + " + " + std::to_string(kLogPerInputByte),
  };
  // The two signs are alternatives and not a character class, because "×" takes more than one byte
  // in UTF-8 and the regex works on single chars. The first group takes the base with its unit,
  // the second the growth per input byte.
  const std::regex sumPattern("([0-9][0-9,]*(?: MiB)?) \\+ ([0-9]+) (?:x|×)");
  int found = 0;
  for (std::sregex_iterator it(document.begin(), document.end(), sumPattern), end; it != end;
       ++it, ++found) {
    // The sum is put together again without its multiplication sign, so "x" in the header and "×"
    // in the README compare alike.
    const std::string stated = (*it)[1].str() + " + " + (*it)[2].str();
    EXPECT_NE(std::find(known.begin(), known.end(), stated), known.end())
        << name << " states a bound that limits.h does not keep: " << it->str();
  }
  // Without a minimum, a document whose wording no longer fits the pattern would pass with nothing
  // compared. Repeated sums count again; that each of the three bounds is present is left to
  // expectStates().
  EXPECT_GE(found, 3) << name;
}

TEST(LimitsDocumentsTest, PublicHeaderStatesTheBounds) {
  const std::string text = headerComment();
  const std::string size = "the input size";
  expectStates(
      text, "tonvert.h",
      {"at most " + sum(grouped(kWorkBase), kWorkPerInputByte, "x", size) + " commands",
       "the smaller of " + sum(mebibytes(kEventBase), kEventsPerInputByte, "x", size) + " and " +
           powerOfTwo(kMaxEventBytes) + " bytes of track events",
       "(never more than " + grouped(kMaxExtraWork) + " above the bound of one)",
       "many event bytes (never more than " + powerOfTwo(kMaxEventBytes) + ")",
       "up to " + gibibytes(kMaxEventBytes) + " of MIDI data",
       "log takes at most " + sum(mebibytes(kLogBase), kLogPerInputByte, "x", size) + " bytes",
       "An input of " + gibibytes(kMaxInputSize + 1) + " or more is refused unread"});
  expectOnlyKnownSums(text, "tonvert.h");

  const std::string code = squeezed(readText("include/tonvert/tonvert.h"));
  const Allowances allowed = allowances(" + ", " x the input size", " at ");
  expectStates(code, "tonvert.h",
               {"--loops N (1 to " + std::to_string(kMaxLoops) + ")",
                "outside 1.." + std::to_string(kMaxLoops), allowed.labels, allowed.labelCost,
                allowed.blocks});
}

TEST(LimitsDocumentsTest, ReadmeStatesTheBounds) {
  const std::string text = readme();
  const std::string size = "the input size";
  const std::string loops = "1 to " + std::to_string(kMaxLoops);
  expectStates(
      text, "README.md",
      {"command stream of up to " + std::to_string(kTrackSlots) + " tracks",
       "Up to " + std::to_string(kTrackSlots) + " tracks, numbered 0 to " +
           std::to_string(kTrackSlots - 1),
       "Play each loop N times (" + loops + ")", "N from " + loops,
       "--loops takes a number from " + loops, "loops outside " + loops,
       "An input of " + gibibytes(kMaxInputSize + 1) + " or more is refused unread",
       "a slot runs at most " + std::to_string(kMaxTurnsPerSlot) + " times",
       "at most " + sum(grouped(kWorkBase), kWorkPerInputByte, "×", size) + " commands run",
       "the smaller of " + sum(mebibytes(kEventBase), kEventsPerInputByte, "×", size) + " and " +
           powerOfTwo(kMaxEventBytes) + " bytes of events",
       "with --loops N, N times as many commands, never more than " + grouped(kMaxExtraWork) +
           " above that, and N times as many event bytes, never more than " +
           powerOfTwo(kMaxEventBytes),
       "With --loops N a file may run N times the commands, at most " + grouped(kMaxExtraWork) +
           " more, and write N times the event bytes, at most " + gibibytes(kMaxEventBytes),
       "The log takes at most " + sum(mebibytes(kLogBase), kLogPerInputByte, "×", size) +
           " bytes per file"});
  const Allowances allowed = allowances(" + ", " bytes per input byte", " at ");
  expectStates(text, "README.md", {allowed.labels, allowed.labelCost, allowed.blocks});
  expectOnlyKnownSums(text, "README.md");
}

TEST(LimitsDocumentsTest, ManualStatesTheBounds) {
  const std::string text = manual();
  const std::string loops = "1 to " + std::to_string(kMaxLoops);
  expectStates(
      text, "tonvert.1",
      {"command stream of up to " + std::to_string(kTrackSlots) + " tracks",
       "track number (0 to " + std::to_string(kTrackSlots - 1) + ",", "a value from " + loops,
       "--loops takes a number from " + loops,
       "File too large (" + gibibytes(kMaxInputSize + 1) + " or more)",
       "Each track slot runs at most " + std::to_string(kMaxTurnsPerSlot) + " times per file",
       "at most " + sum(grouped(kWorkBase), kWorkPerInputByte, "×", "(its size in bytes)") +
           " commands and write at most " +
           sum(mebibytes(kEventBase), kEventsPerInputByte, "×", "(its size)") +
           ", but never more than " + gibibytes(kMaxEventBytes) + ", of events",
       "the commands may be N times as many, but at most " + grouped(kMaxExtraWork) +
           " more, and the events N times as many, still at most " + gibibytes(kMaxEventBytes),
       "log at most " + sum(mebibytes(kLogBase), kLogPerInputByte, "×", "(its size)") + " bytes",
       "track number above " + std::to_string(kTrackSlots - 1) + " is ignored"});
  const Allowances allowed = allowances(" and ", " bytes per input byte", ", at ");
  expectStates(text, "tonvert.1", {allowed.labels, allowed.labelCost, allowed.blocks});
  expectOnlyKnownSums(text, "tonvert.1");
}

}  // namespace
}  // namespace tonvert
