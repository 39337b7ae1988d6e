// Writes an RSEQ file of one track holding `notes` notes, each followed by a
// wait, for the tests that need an input of a given size; with UNKNOWN, that
// many bytes that are no command come first, each a warning in the log.
// Usage: make_song FILE NOTES [UNKNOWN]
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "support/rseq_builder.h"

int main(int argc, char** argv) {
  using tonvert::testing::StreamBuilder;
  if (argc != 3 && argc != 4) {
    std::fprintf(stderr, "usage: make_song FILE NOTES [UNKNOWN]\n");
    return 1;
  }
  const long notes = std::strtol(argv[2], nullptr, 10);
  const long unknown = argc == 4 ? std::strtol(argv[3], nullptr, 10) : 0;
  StreamBuilder stream;
  for (long i = 0; i < unknown; ++i) stream.raw({0x82});
  for (long i = 0; i < notes; ++i) stream.note(static_cast<uint8_t>(48 + i % 24), 100, 24).wait(24);
  const std::vector<uint8_t> file = tonvert::testing::buildRseq(stream.end().build());
  std::FILE* out = std::fopen(argv[1], "wb");
  const bool written = out && std::fwrite(file.data(), 1, file.size(), out) == file.size();
  return out && std::fclose(out) == 0 && written ? 0 : 1;
}
