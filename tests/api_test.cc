// The library's convert() against the executable: for the same file and
// options it gives the executable's .mid file, and its output and log are
// what the executable prints and logs after the file's "song.rseq:" line.

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <cstdio>
#include <stdexcept>
#include <string>
#include <vector>

#include "e2e_fixture.h"
#include "rseq/container.h"
#include "support/rseq_builder.h"
#include "support/rseq_samples.h"
#include "support/sanitizer.h"
#include "tonvert/tonvert.h"

namespace tonvert::testing {
namespace {

struct ApiCase {
  std::string name;
  Bytes rseq;
  std::vector<std::string> args;  // the executable's options
  tonvert::Options options;       // the same for convert()
};

void PrintTo(const ApiCase& c, std::ostream* out) { *out << c.name; }

// "every-command" and "-i" give "EveryCommandI".
std::string testName(const std::string& text) {
  std::string name;
  bool upper = true;
  for (char c : text) {
    if (!std::isalnum(static_cast<unsigned char>(c))) {
      upper = true;
      continue;
    }
    name += upper ? static_cast<char>(std::toupper(static_cast<unsigned char>(c))) : c;
    upper = false;
  }
  return name;
}

std::string afterFirstLine(const std::string& text, const std::string& firstLine) {
  if (text.compare(0, firstLine.size(), firstLine) != 0) return "no line " + firstLine + text;
  return text.substr(firstLine.size());
}

std::vector<ApiCase> cases() {
  tonvert::Options ignoreJumps;
  ignoreJumps.ignoreJumps = true;
  tonvert::Options extraControllers;
  extraControllers.extraControllers = true;
  tonvert::Options both = ignoreJumps;
  both.extraControllers = true;

  std::vector<ApiCase> table;
  for (const SampleFile& sample : featureSamples()) {
    table.push_back({sample.name, sample.rseq, {}, {}});
  }
  const std::vector<SampleFile> samples = featureSamples();
  table.push_back({"labels-and-calls -i", samples.at(2).rseq, {"-i"}, ignoreJumps});
  table.push_back({"every-command -d", samples.at(0).rseq, {"-d"}, extraControllers});
  table.push_back({"looping-end -i -d", samples.at(4).rseq, {"-i", "-d"}, both});
  // Looping: played three times and marked; with ignoreJumps the loops give
  // way, as "-i" alone does.
  tonvert::Options looped;
  looped.loops = 3;
  looped.loopMarkers = true;
  tonvert::Options ignoredLoops = looped;
  ignoredLoops.ignoreJumps = true;
  for (const SampleFile& sample : samples) {
    table.push_back({sample.name + " --loops 3 --loop-markers",
                     sample.rseq,
                     {"--loops", "3", "--loop-markers"},
                     looped});
  }
  table.push_back({"looping-end ignoreJumps loops 3",
                   samples.at(4).rseq,
                   {"-i", "--loop-markers"},
                   ignoredLoops});
  for (uint32_t seed : {1u, 2u, 3u}) {
    table.push_back({"random " + std::to_string(seed), randomSequence(seed), {}, {}});
  }
  // Cut short by the end of the input; tracks that open each other; the log
  // cut at its allowance.
  for (const ResourceBomb& bomb : resourceBombs()) {
    if (bomb.name == "megabyte-number-unended" || bomb.name == "tracks-open-each-other" ||
        bomb.name == "warnings-many-calls") {
      table.push_back({bomb.name, bomb.rseq, {}, {}});
    }
  }
  // Refused: no RSEQ header, no DATA block; cut short by the end of the file.
  table.push_back({"not rseq", Bytes{'n', 'o', 't', ' ', 'R', 'S', 'E', 'Q'}, {}, {}});
  table.push_back({"no data block", ByteWriter().header(0).bytes(), {}, {}});
  Bytes truncated = samples.at(0).rseq;
  truncated.resize(truncated.size() * 2 / 3);
  table.push_back({"every-command truncated", truncated, {}, {}});
  return table;
}

class ApiTest : public E2eTest, public ::testing::WithParamInterface<ApiCase> {};

TEST_P(ApiTest, GivesTheExecutablesFileOutputAndLog) {
  const ApiCase& c = GetParam();
  const Conversion program = convert(c.rseq, c.args);
  const tonvert::Conversion library = tonvert::convert(c.rseq, "song.rseq", c.options);

  EXPECT_EQ(library.converted, !program.midi.empty());
  EXPECT_EQ(library.complete, program.run.exitStatus == 0);
  EXPECT_TRUE(library.midi == program.midi)
      << library.midi.size() << " bytes, not " << program.midi.size();
  EXPECT_EQ(library.output, afterFirstLine(program.run.standardOutput, "song.rseq:\n"));
  EXPECT_EQ(library.log, afterFirstLine(program.log, "song.rseq:\n"));
}

// Gathering the facts in the same conversion changes nothing of it, and
// gives the facts info() gives, for every option set of the table.
TEST_P(ApiTest, ConvertWithItsInfoIsOneConversionOfBoth) {
  const ApiCase& c = GetParam();
  const tonvert::Conversion plain = tonvert::convert(c.rseq, "song.rseq", c.options);
  tonvert::Info info;
  const tonvert::Conversion both = tonvert::convert(c.rseq, "song.rseq", c.options, info);
  EXPECT_EQ(both.converted, plain.converted);
  EXPECT_EQ(both.complete, plain.complete);
  EXPECT_TRUE(both.midi == plain.midi);
  EXPECT_EQ(both.output, plain.output);
  EXPECT_EQ(both.log, plain.log);
  EXPECT_EQ(tonvert::infoJson(info),
            tonvert::infoJson(tonvert::info(c.rseq, "song.rseq", c.options)));
  if (plain.converted) {
    EXPECT_EQ(info.midiBytes, plain.midi.size());
  }
}

INSTANTIATE_TEST_SUITE_P(Files, ApiTest, ::testing::ValuesIn(cases()),
                         [](const ::testing::TestParamInfo<ApiCase>& info) {
                           return testName(info.param.name);
                         });

TEST_F(E2eTest, ApiNamesTheGivenOutputInItsLog) {
  const Bytes rseq = featureSamples().at(0).rseq;
  const Conversion program = convert(rseq);
  tonvert::Options options;
  options.outputName = "out/elsewhere.mid";
  const tonvert::Conversion library = tonvert::convert(rseq, "song.rseq", options);

  std::string expected = afterFirstLine(program.log, "song.rseq:\n");
  const std::string written = "  Writing to song.mid\n";
  ASSERT_NE(expected.find(written), std::string::npos);
  expected.replace(expected.find(written), written.size(), "  Writing to out/elsewhere.mid\n");
  EXPECT_EQ(library.log, expected);
  EXPECT_TRUE(library.midi == program.midi);
}

// The file's "NAME:" line counts in its log allowance, though convert() does
// not return it: the messages kept and that line stay under the allowance,
// within one message of it (every late message is a 30-byte warning).
TEST(ApiLogTest, TheNameLineCountsInTheLogAllowance) {
  Bytes rseq;
  for (const ResourceBomb& bomb : resourceBombs()) {
    if (bomb.name == "warnings-many-calls") rseq = bomb.rseq;
  }
  ASSERT_FALSE(rseq.empty());
  const uint64_t allowance = logLimit(rseq.size());
  const std::string limit(Reporter::kLogLimitMessage);
  for (const std::string& name :
       std::vector<std::string>{"a.rseq", std::string(300, 'n') + ".rseq"}) {
    SCOPED_TRACE(name.size());
    const tonvert::Conversion result = tonvert::convert(rseq, name);
    ASSERT_GT(result.log.size(), limit.size());
    ASSERT_EQ(result.log.substr(result.log.size() - limit.size()), limit);
    const uint64_t used = name.size() + 2 + result.log.size() - limit.size();
    EXPECT_LT(used, allowance);
    EXPECT_GE(used + 30, allowance);
  }
}

TEST(ApiOptionsTest, LoopsOutsideOneToHundredAreRefused) {
  const Bytes rseq = featureSamples().at(0).rseq;
  for (int loops : {0, -1, 101, 1000}) {
    tonvert::Options options;
    options.loops = loops;
    EXPECT_THROW(tonvert::convert(rseq, "song.rseq", options), std::invalid_argument) << loops;
  }
  for (int loops : {1, 100}) {
    tonvert::Options options;
    options.loops = loops;
    EXPECT_TRUE(tonvert::convert(rseq, "song.rseq", options).complete) << loops;
  }
}

// Out of memory, a call returns what the program says for the file: what its
// tracks said before, then "Not enough memory", and no MIDI file; the next
// call converts. Track 1 calls a passage 100 times whose label has an 8 MiB
// name, so its buffer would grow far past the memory limit of a child
// process that makes both calls and reports what it got through a pipe.
TEST(ApiMemoryTest, RunningOutOfMemoryFailsThatCallAlone) {
  if (kSanitized) GTEST_SKIP() << "memory limits do not mix with AddressSanitizer";
  StreamBuilder s;
  s.openTrack(1, "hungry").volume(1).end().here("hungry");
  for (int i = 0; i < 100; ++i) s.call("passage");
  s.end().here("passage").ret();
  const Bytes hungry = buildRseq(s.build(), {{s.offsetOf("passage"), std::string(8u << 20, 'n')}});
  const Bytes next = featureSamples().at(3).rseq;
  const tonvert::Conversion expectedNext = tonvert::convert(next, "next.rseq");
  char lastCall[64];
  std::snprintf(lastCall, sizeof lastCall, "  Trk 01: Call to 0x%X\n  Not enough memory\n",
                kStreamStart + s.offsetOf("passage"));

  int pipeEnds[2];
  ASSERT_EQ(::pipe(pipeEnds), 0);
  const pid_t child = ::fork();
  ASSERT_NE(child, -1);
  if (child == 0) {
    ::close(pipeEnds[0]);
    const struct rlimit limit = {256ull << 20, 256ull << 20};
    std::string report = ::setrlimit(RLIMIT_AS, &limit) == 0 ? "" : "setrlimit failed\n";
    {
      const tonvert::Conversion failed = tonvert::convert(hungry, "hungry.rseq");
      report += "converted " + std::to_string(failed.converted) + ", complete " +
                std::to_string(failed.complete) + ", " + std::to_string(failed.midi.size()) +
                " bytes\n" + failed.output;
      report += failed.log.ends_with(lastCall)
                    ? "log ends with the call\n"
                    : "log: " + failed.log.substr(failed.log.size() -
                                                  std::min<size_t>(failed.log.size(), 200));
    }
    const tonvert::Conversion converted = tonvert::convert(next, "next.rseq");
    report += converted.midi == expectedNext.midi && converted.log == expectedNext.log
                  ? "next converted\n"
                  : "next differs\n";
    for (size_t done = 0; done < report.size();) {
      const ssize_t n = ::write(pipeEnds[1], report.data() + done, report.size() - done);
      if (n <= 0) ::_exit(1);
      done += static_cast<size_t>(n);
    }
    ::_exit(0);
  }
  ::close(pipeEnds[1]);
  std::string report;
  char buffer[4096];
  for (ssize_t n; (n = ::read(pipeEnds[0], buffer, sizeof buffer)) > 0;) report.append(buffer, n);
  ::close(pipeEnds[0]);
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  EXPECT_EQ(report,
            "converted 0, complete 0, 0 bytes\n  Track 00 OK\n  Not enough memory\n"
            "log ends with the call\nnext converted\n");
}

}  // namespace
}  // namespace tonvert::testing
