// Writes an RSEQ file of one track holding `notes` notes, each followed by a
// wait, for the tests that need an input of a given size; with UNKNOWN, that
// many bytes that are no command come first, each a warning in the log; with
// LABELS, a label table of that many records, one after another, each with a
// name that runs to the end of the file over the records after it: names
// that overlap.
// Usage: make_song FILE NOTES [UNKNOWN [LABELS]]
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "support/rseq_builder.h"

int main(int argc, char** argv) {
  using tonvert::testing::StreamBuilder;
  if (argc < 3 || argc > 5) {
    std::fprintf(stderr, "usage: make_song FILE NOTES [UNKNOWN [LABELS]]\n");
    return 1;
  }
  const long notes = std::strtol(argv[2], nullptr, 10);
  const long unknown = argc >= 4 ? std::strtol(argv[3], nullptr, 10) : 0;
  const auto labels = static_cast<uint32_t>(argc == 5 ? std::strtol(argv[4], nullptr, 10) : 0);
  StreamBuilder stream;
  for (long i = 0; i < unknown; ++i) stream.raw({0x82});
  for (long i = 0; i < notes; ++i) stream.note(static_cast<uint8_t>(48 + i % 24), 100, 24).wait(24);
  std::vector<uint8_t> file = tonvert::testing::buildRseq(stream.end().build());
  if (labels > 0) {
    using tonvert::testing::FileBuilder;
    // The table's entries count from the count field; the records follow them.
    FileBuilder body;
    body.be32(labels);
    for (uint32_t i = 0; i < labels; ++i) body.be32(4 + 4 * labels + 8 * i);
    for (uint32_t i = 0; i < labels; ++i) body.be32(i).be32(8 * (labels - i - 1));
    const tonvert::testing::Bytes data = tonvert::testing::dataBlock(stream.build());
    file = tonvert::testing::container(
        {data, tonvert::testing::block("LABL", 8 + body.size(), body.bytes())});
  }
  std::FILE* out = std::fopen(argv[1], "wb");
  const bool written = out && std::fwrite(file.data(), 1, file.size(), out) == file.size();
  return out && std::fclose(out) == 0 && written ? 0 : 1;
}
