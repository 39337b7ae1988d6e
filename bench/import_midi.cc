// Imports one MIDI file as the library does (tonvert::fromMidi) and writes
// the RSEQ file, for bench/import.sh to time against converting: the program
// has no option for it of its own here.
//
// Usage: import_midi <in.mid> <out.rseq>

#include <cstdio>
#include <fstream>
#include <vector>

#include "tonvert/tonvert.h"

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fputs("usage: import_midi <in.mid> <out.rseq>\n", stderr);
    return 1;
  }
  std::ifstream in(argv[1], std::ios::binary | std::ios::ate);
  std::vector<uint8_t> midi(in ? static_cast<size_t>(in.tellg()) : 0);
  if (!in.seekg(0) ||
      !in.read(reinterpret_cast<char*>(midi.data()), static_cast<std::streamsize>(midi.size()))) {
    std::fprintf(stderr, "import_midi: cannot read %s\n", argv[1]);
    return 1;
  }
  const tonvert::Import result = tonvert::fromMidi(midi, argv[1]);
  std::fwrite(result.output.data(), 1, result.output.size(), stdout);
  if (!result.imported) return 2;
  std::ofstream out(argv[2], std::ios::binary);
  out.write(reinterpret_cast<const char*>(result.rseq.data()),
            static_cast<std::streamsize>(result.rseq.size()));
  return out.flush() ? 0 : 1;
}
