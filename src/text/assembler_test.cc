// tonvert::assemble: a listing gives back its file byte for byte (the whole
// differential corpus, the hostile samples, the bundled example), hand-written
// text gives the bytes it says, wrong text gives the diagnostics a compiler
// would, and an edited listing still jumps where it did.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "rseq/container.h"
#include "support/midi_reader.h"
#include "support/rseq_builder.h"
#include "support/rseq_samples.h"
#include "support/run_process.h"
#include "tonvert/tonvert.h"

namespace tonvert {
namespace {

using testing::buildRseq;
using testing::Bytes;
using testing::StreamBuilder;

class QuietReporter : public Reporter {
 public:
  void print(Event, std::string_view) override {}
  void log(std::string_view) override {}
};

bool accepted(const Bytes& rseq) {
  QuietReporter reporter;
  return readContainer(rseq, reporter).decodable;
}

Bytes readBytes(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), {});
}

std::string joined(const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& line : lines) text += line + "\n";
  return text;
}

// The listing of `rseq` assembles back into it, with no error.
void expectRoundTrip(const Bytes& rseq, const std::string& what) {
  const std::string text = listing(rseq);
  const Assembly assembly = assemble(text, "t.txt");
  EXPECT_EQ(assembly.errors, 0u) << what << "\n" << joined(assembly.diagnostics);
  EXPECT_TRUE(assembly.rseq == rseq)
      << what << " (" << rseq.size() << " bytes, " << assembly.rseq.size() << " assembled)\n"
      << text.substr(0, 4000);
}

TEST(AssemblerTest, ListingsOfTheSamplesAssembleBackByteForByte) {
  std::vector<std::pair<std::string, Bytes>> files = {{"demo", readBytes(TONVERT_DEMO_RSEQ)}};
  for (testing::SampleFile& sample : testing::featureSamples()) {
    files.emplace_back(sample.name, std::move(sample.rseq));
  }
  for (uint32_t seed = 1; seed <= 40; ++seed) {
    files.emplace_back("random " + std::to_string(seed), testing::randomSequence(seed));
  }
  for (testing::ResourceBomb& bomb : testing::resourceBombs()) {
    files.emplace_back(bomb.name, std::move(bomb.rseq));
  }
  size_t checked = 0;
  for (const auto& [name, rseq] : files) {
    if (!accepted(rseq)) continue;
    expectRoundTrip(rseq, name);
    ++checked;
  }
  EXPECT_GT(checked, files.size() / 2);
}

// Every file of the differential corpus (tools/make_corpus.cc) that the
// container accepts.
TEST(AssemblerTest, ListingsOfTheCorpusAssembleBackByteForByte) {
  const std::filesystem::path folder =
      std::filesystem::temp_directory_path() / ("tonvert-corpus-" + std::to_string(getpid()));
  const testing::ProcessResult made =
      testing::runProcess({MAKE_CORPUS_BINARY, folder.string(), TONVERT_REGRESSIONS});
  ASSERT_EQ(made.exitStatus, 0) << made.standardError;
  size_t files = 0;
  size_t checked = 0;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    const Bytes rseq = readBytes(entry.path());
    ++files;
    if (!accepted(rseq)) continue;
    ++checked;
    expectRoundTrip(rseq, entry.path().filename().string());
    if (HasFailure()) break;  // one file's text is enough to read
  }
  std::filesystem::remove_all(folder);
  EXPECT_EQ(files, std::stoul(made.standardOutput));  // make_corpus prints how many it wrote
  EXPECT_GT(checked, files / 2);
  std::printf("%zu corpus files, %zu accepted by the container, all assembled back\n", files,
              checked);
}

// Hand-written text: no offsets, no directives; the standard layout, the
// shortest forms, labels by name in either direction.
TEST(AssemblerTest, HandWrittenTextGivesItsBytes) {
  const struct {
    const char* text;
    Bytes stream;
    std::vector<testing::LabelRecord> labels;
  } cases[] = {
      {"", {}, {}},
      {"; a song\r\n\r\nnote 60 100 48\nwait 48 ; a beat\nend\r\n",
       {0x3C, 0x64, 0x30, 0x80, 0x30, 0xFF},
       {}},
      {"note 60 vel 100 len 200\nwait 4294967295\nwait 0",
       {0x3C, 0x64, 0x81, 0x48, 0x80, 0x8F, 0xFF, 0xFF, 0xFF, 0x7F, 0x80, 0x00},
       {}},
      {"label start\nnote 0x3C 100 48\njump start",
       {0x3C, 0x64, 0x30, 0x89, 0, 0, 0},
       {{0, "start"}}},
      {"open_track 1 verse\ncall verse\nend\nlabel verse\nwait 16\nreturn",
       {0x88, 1, 0, 0, 10, 0x8A, 0, 0, 10, 0xFF, 0x80, 0x10, 0xFD},
       {{10, "verse"}}},
      {"cc112_data 0x46 64\ncc112_word 0x63 258\nunknown 0x90\nprogram 5\nprogram 0x8502\n"
       "program 0x808090\npitch_bend -2\ntempo 120\ncc111_1\nnrpn_2_0 7",
       {0xC6, 0x40, 0xE3, 0x01, 0x02, 0x90, 0x81, 0x05, 0x81, 0x85, 0x02, 0x81,
        0x80, 0x80, 0x90, 0xC4, 0xFE, 0xE1, 0x00, 0x78, 0xFC, 0xC3, 0x07},
       {}},
      // Names are written as the listing writes them.
      {"label a\\x20b\\x3B\njump a\\x20b\\x3B\nlabel \"\"\njump \"\"",
       {0x89, 0, 0, 0, 0x89, 0, 0, 4},
       {{0, "a b;"}, {4, ""}}},
      // Data and alignment to four bytes of the file (the stream starts at 28).
      {"end\n.align 4\n.byte 1 0x02 255", {0xFF, 0, 0, 0, 1, 2, 255}, {}},
      // A bytes column is kept while the words give those bytes; changed
      // words win.
      {"000000  80 80 01  wait 1\n000003  80 80 01  wait 2\n000006  3C 7F 80 00  note 60 vel 127 "
       "len 0",
       {0x80, 0x80, 0x01, 0x80, 0x02, 0x3C, 0x7F, 0x80, 0x00},
       {}},
      // With offset columns a numeric target names the line that held it,
      // wherever the line went.
      {"000000  80 01  wait 1\nnote 60 100 48\n000002  89 00 00 02  jump 0x000002\n"
       "000006  89 00 00 08  jump 0x000008\n00000A  FF  end\nend\n000008  FF  end",
       {0x80, 0x01, 0x3C, 0x64, 0x30, 0x89, 0, 0, 5, 0x89, 0, 0, 15, 0xFF, 0xFF, 0xFF},
       {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    const Assembly assembly = assemble(c.text, "t.txt");
    EXPECT_EQ(joined(assembly.diagnostics), "");
    EXPECT_EQ(assembly.rseq, buildRseq(c.stream, c.labels));
  }
  // A whole file written by hand: its fields follow from the layout.
  const Assembly file = assemble(
      ".rseq size=auto\n.block DATA size=auto offset=auto\n.stream\nlabel x\nend\n.align 4\n"
      ".end_stream\n.block LABL count=auto\n.entry auto\n.record auto x\n.align 4\n",
      "t.txt");
  EXPECT_EQ(joined(file.diagnostics), "");
  EXPECT_EQ(file.rseq, buildRseq({0xFF}, {{0, "x"}}));
}

// One diagnostic per problem, where it is, as a compiler says it; warnings
// leave the file assembled.
TEST(AssemblerTest, WrongTextGetsItsDiagnostics) {
  const struct {
    std::string text;
    std::string diagnostics;
    bool assembled;
  } cases[] = {
      {"nope 1", "t.txt:1:1: error: unknown command `nope`\n", false},
      {"end\n  jump", "t.txt:2:3: error: `jump` takes 1 operand, 0 given\n", false},
      {"note 60 100", "t.txt:1:1: error: `note` takes 3 operands, 2 given\n", false},
      {"end 1", "t.txt:1:1: error: `end` takes 0 operands, 1 given\n", false},
      {"volume 256", "t.txt:1:8: error: 256 is out of range (0 to 255)\n", false},
      {"pitch_bend 128", "t.txt:1:12: error: 128 is out of range (-128 to 127)\n", false},
      {"wait 0x100000000", "t.txt:1:6: error: 0x100000000 is out of range (0 to 4294967295)\n",
       false},
      {"wait ten", "t.txt:1:6: error: `ten` is no number\n", false},
      {"note 128 100 1", "t.txt:1:6: error: 128 is out of range: no `note` has it\n", false},
      {"unknown 0x80", "t.txt:1:9: error: 0x80 is out of range: no `unknown` has it\n", false},
      {"program 200", "t.txt:1:9: error: 200 is out of range: a program is 0 to 127\n", false},
      {"label a\nend\nlabel a", "t.txt:3:7: error: label a defined twice\n", false},
      {"jump nowhere\nend", "t.txt:1:6: error: no label nowhere\n", false},
      {"jump 0x1000000", "t.txt:1:6: error: 0x1000000 is out of range (0 to 16777215)\n", false},
      {"label a\\q", "t.txt:1:7: error: a `\\` in a name is followed by x and two hex digits\n",
       false},
      {"end\n.block DATA", "t.txt:2:1: error: `.block` only in a text that begins with .rseq\n",
       false},
      {".rseq\nend",
       "t.txt:1:1: error: header=auto needs a `.block`\n"
       "t.txt:2:1: error: `end` outside the stream: `.stream` starts it\n",
       false},
      {".rseq\n.block DATA offset=auto", "t.txt:2:13: error: offset=auto needs a `.stream`\n",
       false},
      {".rseq\n.block LABL\n.entry auto",
       "t.txt:3:8: error: `.entry auto` with no `.record` left for it in the block\n", false},
      {".rseq\n.block DATA\n.stream\nend\n.record auto x",
       "t.txt:5:1: error: `.record` outside a LABL block\n", false},
      {".rseq colour=red", "t.txt:1:7: error: unknown field `colour=red`\n", false},
      // Two problems, each on its line, in line order.
      {"jump x\nvolume -1\nnope",
       "t.txt:1:6: error: no label x\n"
       "t.txt:2:8: error: -1 is out of range (0 to 255)\n"
       "t.txt:3:1: error: unknown command `nope`\n",
       false},
      // Warnings: the file is assembled.
      {"note 60 100 48\njump 1\nend",
       "t.txt:2:6: warning: target 0x000001 is not the start of a command\n", true},
      {"call 0x100\nend", "t.txt:1:6: warning: target 0x000100 lies outside the stream\n", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    const Assembly assembly = assemble(c.text, "t.txt");
    EXPECT_EQ(joined(assembly.diagnostics), c.diagnostics);
    EXPECT_EQ(assembly.rseq.empty(), !c.assembled);
    EXPECT_EQ(assembly.errors > 0, !c.assembled);
  }
  // A target past 24 bits once the stream has grown: 16 MiB of ends, each
  // aligned to 16 bytes, between a jump and its label.
  std::string far = "jump far\n";
  for (int i = 0; i < (1 << 20); ++i) far += "end\n.align 16\n";
  far += "label far\nend\n";
  EXPECT_EQ(joined(assemble(far, "t.txt").diagnostics),
            "t.txt:1:6: error: target 0x1000004 no longer fits 24 bits\n");
  // At most 100 lines, then the count of the rest.
  std::string many;
  for (int i = 0; i < 150; ++i) many += "nope\n";
  const Assembly capped = assemble(many, "t.txt");
  EXPECT_EQ(capped.errors, 150u);
  ASSERT_EQ(capped.diagnostics.size(), 101u);
  EXPECT_EQ(capped.diagnostics[99], "t.txt:100:1: error: unknown command `nope`");
  EXPECT_EQ(capped.diagnostics[100], "t.txt: 50 more errors and warnings not shown");
  // What a target names and what a field names are said in line order too.
  std::string late = ".rseq\n.block DATA\n.stream\njump x\nend\n.block LABL\n";
  for (int i = 0; i < 110; ++i) late += ".record auto y\n";
  const Assembly both = assemble(late, "t.txt");
  EXPECT_EQ(both.errors, 111u);
  ASSERT_EQ(both.diagnostics.size(), 101u);
  EXPECT_EQ(both.diagnostics[0], "t.txt:4:6: error: no label x");
  EXPECT_EQ(both.diagnostics[1], "t.txt:7:9: error: key auto: no label y");
  EXPECT_EQ(both.diagnostics[100], "t.txt: 11 more errors and warnings not shown");
}

// A note inserted before a jump's target in a listing: the jump still lands
// on its label, after the new note, and the music around it is unchanged.
TEST(AssemblerTest, AnEditedListingJumpsWhereItDid) {
  const Bytes rseq = buildRseq(StreamBuilder()
                                   .note(48, 100, 96)
                                   .wait(96)
                                   .here("loop")
                                   .note(50, 100, 96)
                                   .wait(192)
                                   .jump("loop")
                                   .build(),
                               {{5, "loop"}});
  std::string text = listing(rseq);
  const size_t target = text.find("label loop\n");
  ASSERT_NE(target, std::string::npos) << text;
  text.insert(target, "note 72 vel 90 len 48\nwait 48\n");
  const Assembly edited = assemble(text, "t.txt");
  ASSERT_EQ(joined(edited.diagnostics), "");
  // The label's record moved with its line, the sizes with the stream.
  const Info facts = info(edited.rseq, "t.rseq");
  ASSERT_EQ(facts.labels.size(), 1u);
  EXPECT_EQ(facts.labels[0].offset, 10u);  // after the new note and wait
  EXPECT_EQ(facts.warnings, 0u);
  EXPECT_EQ(edited.rseq.size() % 4, 0u);

  // Note-ons and markers of the one track, played twice round the loop.
  const auto events = [](const Bytes& file) {
    Options options;
    options.loops = 2;
    const Conversion conversion = convert(file, "t.rseq", options);
    EXPECT_TRUE(conversion.complete) << conversion.output;
    std::vector<std::string> seen;
    const testing::MidiFile midi = testing::readMidiFile(conversion.midi);
    for (const auto& event : midi.tracks.at(0).events) {
      if (event.isMeta() && event.metaType() == 0x06) {
        seen.push_back(std::to_string(event.tick) + " marker " + event.metaData());
      } else if (!event.isMeta() && (event.bytes[0] & 0xF0) == 0x90 && event.bytes[2] > 0) {
        seen.push_back(std::to_string(event.tick) + " on " + std::to_string(event.bytes[1]));
      }
    }
    return seen;
  };
  std::vector<std::string> before = events(rseq);
  const std::vector<std::string> after = events(edited.rseq);
  // The same, with the new note at 96 and all that follows it 48 ticks later.
  std::vector<std::string> expected;
  for (const std::string& event : before) {
    const uint64_t tick = std::stoull(event);
    expected.push_back(tick < 96 ? event
                                 : std::to_string(tick + 48) + event.substr(event.find(' ')));
  }
  expected.insert(expected.begin() + 1, "96 on 72");
  EXPECT_EQ(after, expected);
  EXPECT_NE(std::count(after.begin(), after.end(), "144 marker loop"), 0);
  EXPECT_EQ(std::count_if(after.begin(), after.end(),
                          [](const std::string& e) { return e.ends_with("on 50"); }),
            2);
}

}  // namespace
}  // namespace tonvert
