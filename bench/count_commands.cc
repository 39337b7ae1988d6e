// Prints the commands the decoder runs for the files given, converted one
// after another with the default options: bench/instructions.sh divides a
// build's instructions by it.
//
// Usage: count_commands file...

#include <cstdio>
#include <fstream>
#include <iterator>
#include <vector>

#include "decoder/decoder.h"
#include "rseq/container.h"

namespace {

class DroppingReporter : public tonvert::Reporter {
 public:
  void print(tonvert::Event, std::string_view) override {}
  void log(std::string_view) override {}
};

}  // namespace

int main(int argc, char** argv) {
  uint64_t commands = 0;
  for (int i = 1; i < argc; ++i) {
    std::ifstream in(argv[i], std::ios::binary);
    const std::vector<uint8_t> input(std::istreambuf_iterator<char>(in), {});
    if (!in.is_open() || in.bad()) {
      std::fprintf(stderr, "count_commands: cannot read %s\n", argv[i]);
      return 1;
    }
    DroppingReporter reporter;
    const tonvert::Container container = tonvert::readContainer(input, reporter);
    if (container.decodable) {
      commands += tonvert::decodeSequence(container, tonvert::Options{}, reporter).commands;
    }
  }
  std::printf("%llu\n", static_cast<unsigned long long>(commands));
  return 0;
}
