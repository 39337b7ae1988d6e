// Writes the inputs of the page's timings (web/bench/timings.sh) into a
// folder: big-1mb.rseq and big-30mb.rseq, command streams of 1 MB and 30 MB
// made as the whole-process comparison's big workload is (bench/workloads.h).
//
// Usage: make_inputs <folder>
#include <cstdio>
#include <string>
#include <vector>

#include "workloads.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: make_inputs <folder>\n");
    return 2;
  }
  const struct {
    const char* name;
    uint64_t streamBytes;
  } inputs[] = {{"big-1mb.rseq", 1'000'000}, {"big-30mb.rseq", 30'000'000}};
  for (const auto& input : inputs) {
    const std::vector<uint8_t> bytes = tonvert::bench::bigSequence(input.streamBytes);
    const std::string path = std::string(argv[1]) + "/" + input.name;
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (file == nullptr || std::fwrite(bytes.data(), 1, bytes.size(), file) != bytes.size() ||
        std::fclose(file) != 0) {
      std::fprintf(stderr, "make_inputs: cannot write %s\n", path.c_str());
      return 1;
    }
  }
  return 0;
}
