// Writes the fuzz seed corpus, every file made by the project's own
// assembler: the feature samples under each option byte, seeded random
// sequences, the smaller resource bombs, a few container variants, cut-off
// copies of the samples, the samples' MIDI files for the importer, and texts
// for the assembler.
//
// Usage: make_fuzz_seeds <directory>   (the directory must exist)

#include <cstdio>
#include <string>
#include <vector>

#include "support/conversion_check.h"
#include "support/rseq_builder.h"
#include "support/rseq_samples.h"
#include "tonvert/tonvert.h"

namespace {

using namespace tonvert::testing;

// Seeds much larger than this slow every mutation down; the fuzz run's
// -max_len matches it.
constexpr size_t kMaxSeedSize = 4096;

bool writeSeed(const std::string& directory, const std::string& name,
               const std::vector<uint8_t>& bytes) {
  if (bytes.size() > kMaxSeedSize) return true;
  const std::string path = directory + "/" + name;
  std::FILE* file = std::fopen(path.c_str(), "wb");
  if (file == nullptr) return false;
  const bool written = std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
  return std::fclose(file) == 0 && written;
}

// Container variants around a short stream.
std::vector<SampleFile> containerVariants() {
  const Bytes stream = StreamBuilder().note(60, 100, 10).wait(10).end().build();
  const Bytes data = dataBlock(stream), labl = lablBlock({{0, "label"}});
  const Bytes plain = container({data, labl});
  const uint32_t size = static_cast<uint32_t>(plain.size());  // the size field of each
  return {
      {"no-blocks", withField(plain, 14, 0, 2)},
      {"labl-only", withField(plain, 16, 'X', 1)},
      {"header-size-32",
       FileBuilder().header(2, 32, size).raw(Bytes(16, 0xEE)).raw(data).raw(labl).bytes()},
      {"unknown-block-first", FileBuilder()
                                  .header(3, 16, size)
                                  .raw(block("JUNK", 12, {1, 2, 3, 4}))
                                  .raw(data)
                                  .raw(labl)
                                  .bytes()},
      {"bad-magic", withField(plain, 4, kRseqMagic + 1)},
      {"data-offset-past-end", withField(plain, 24, 0xF0)},
  };
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fputs("usage: make_fuzz_seeds <directory>\n", stderr);
    return 1;
  }
  const std::string directory = argv[1];
  bool ok = true;
  for (const SampleFile& sample : featureSamples()) {
    for (int options = 0; options < 16; ++options) {
      ok &= writeSeed(directory, sample.name + "-" + std::to_string(options),
                      fuzzInput(static_cast<uint8_t>(options), sample.rseq));
    }
    for (size_t cut : {size_t{9}, size_t{17}, size_t{30}, sample.rseq.size() / 2}) {
      const std::vector<uint8_t> head(sample.rseq.begin(), sample.rseq.begin() + cut);
      ok &= writeSeed(directory, sample.name + "-cut-" + std::to_string(cut),
                      fuzzInput(false, true, head));
    }
  }
  // MIDI files for the importer: tonvert's own, with loop markers, and with loopCc.
  tonvert::Options markers;
  markers.loopMarkers = true;
  for (const SampleFile& sample : featureSamples()) {
    const tonvert::Conversion converted = tonvert::convert(sample.rseq, sample.name, markers);
    if (!converted.converted) continue;
    ok &= writeSeed(directory, sample.name + "-midi", fuzzInput(0, converted.midi));
    ok &= writeSeed(directory, sample.name + "-midi-loop-cc", fuzzInput(16, converted.midi));
  }
  for (uint32_t seed = 1; seed <= 40; ++seed) {
    ok &= writeSeed(directory, "random-" + std::to_string(seed),
                    fuzzInput(static_cast<uint8_t>(seed & 15), randomSequence(seed)));
  }
  for (const ResourceBomb& bomb : resourceBombs()) {
    ok &= writeSeed(directory, bomb.name, fuzzInput(false, false, bomb.rseq));
  }
  for (const SampleFile& variant : containerVariants()) {
    ok &= writeSeed(directory, variant.name, fuzzInput(false, false, variant.rseq));
  }
  // Texts for the assembler, which reads every input as one too: the
  // samples' listings and a hand-written stream.
  for (const SampleFile& sample : featureSamples()) {
    const std::string text = tonvert::listing(sample.rseq);
    ok &= writeSeed(directory, sample.name + "-text", fuzzInput(0, {text.begin(), text.end()}));
  }
  const std::string hand = "label a\nnote 60 100 48\nwait 0x30\ncall b\njump a\nlabel b\nreturn\n";
  ok &= writeSeed(directory, "hand-written-text", fuzzInput(0, {hand.begin(), hand.end()}));
  if (!ok) std::fprintf(stderr, "make_fuzz_seeds: cannot write into %s\n", argv[1]);
  return ok ? 0 : 1;
}
