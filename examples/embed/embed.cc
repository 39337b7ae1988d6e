// embed IN.rseq OUT.mid: converts IN through the tonvert library and writes
// OUT, printing what the tonvert program prints for IN on standard output and
// what it logs on standard error. Exit status as the program's: 0 converted
// completely, 2 not converted or cut short.
#include <tonvert/tonvert.h>

#include <fstream>
#include <iostream>
#include <iterator>
#include <vector>

int main(int argc, char** argv) {
  if (argc != 3) {
    std::cerr << "usage: embed IN.rseq OUT.mid\n";
    return 1;
  }
  std::cout << argv[1] << ":\n";
  std::ifstream in(argv[1], std::ios::binary);
  if (!in) {
    std::cout << "  Couldn't open file\n";
    return 2;
  }
  const std::vector<uint8_t> rseq((std::istreambuf_iterator<char>(in)), {});
  tonvert::Options options;
  options.outputName = argv[2];
  const tonvert::Conversion result = tonvert::convert(rseq, argv[1], options);
  std::cout << result.output;
  std::cerr << argv[1] << ":\n" << result.log;
  if (!result.converted) return 2;
  std::ofstream out(argv[2], std::ios::binary);
  out.write(reinterpret_cast<const char*>(result.midi.data()),
            static_cast<std::streamsize>(result.midi.size()));
  if (!out.flush()) {
    std::cout << "  Cannot write output Midi file\n";
    return 2;
  }
  return result.complete ? 0 : 2;
}
