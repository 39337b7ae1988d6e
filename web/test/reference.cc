// The native library's answers to what the page's binding is asked, for
// test/corpus.test.mjs: web_reference [-i] [-d] [--loops N] [--loop-markers]
// FILE... converts each file under its base name and writes to standard
// output, per file, the line "CONVERTED COMPLETE MIDI OUTPUT LOG FACTS" (two
// flags and four byte counts) and then those four byte strings. With
// --time N first, it converts each file N times instead and writes the
// median time of one call in milliseconds and the MIDI file's size, a line
// per file (web/bench/timings.mjs).
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

#include "tonvert/tonvert.h"

namespace {

[[noreturn]] void fail(const std::string& message) {
  std::fprintf(stderr, "web_reference: %s\n", message.c_str());
  std::exit(2);
}

void put(std::string_view bytes) {
  if (std::fwrite(bytes.data(), 1, bytes.size(), stdout) != bytes.size()) fail("cannot write");
}

}  // namespace

int main(int argc, char** argv) {
  tonvert::Options options;
  int timedRuns = 0;
  int first = 1;
  for (; first < argc && argv[first][0] == '-'; ++first) {
    const std::string_view arg = argv[first];
    if (arg == "-i") {
      options.ignoreJumps = true;
    } else if (arg == "-d") {
      options.extraControllers = true;
    } else if (arg == "--loop-markers") {
      options.loopMarkers = true;
    } else if (arg == "--time" && first + 1 < argc) {
      timedRuns = std::atoi(argv[++first]);
    } else if (arg == "--loops" && first + 1 < argc) {
      options.loops = std::atoi(argv[++first]);
    } else {
      fail("unknown option " + std::string(arg));
    }
  }
  for (int i = first; i < argc; ++i) {
    const std::string path = argv[i];
    std::ifstream file(path, std::ios::binary);
    if (!file) fail("cannot open " + path);
    const std::vector<uint8_t> rseq{std::istreambuf_iterator<char>(file), {}};
    const std::string name = path.substr(path.find_last_of('/') + 1);
    tonvert::Info info;
    if (timedRuns > 0) {
      std::vector<double> times;
      size_t midiSize = 0;
      for (int run = 0; run < timedRuns; ++run) {
        const auto started = std::chrono::steady_clock::now();
        midiSize = tonvert::convert(rseq, name, options, info).midi.size();
        times.push_back(
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - started)
                .count());
      }
      std::nth_element(times.begin(), times.begin() + timedRuns / 2, times.end());
      put(std::to_string(times[timedRuns / 2]) + " " + std::to_string(midiSize) + "\n");
      continue;
    }
    const tonvert::Conversion conversion = tonvert::convert(rseq, name, options, info);
    const std::string facts = tonvert::infoJson(info);
    put(std::to_string(conversion.converted) + " " + std::to_string(conversion.complete) + " " +
        std::to_string(conversion.midi.size()) + " " + std::to_string(conversion.output.size()) +
        " " + std::to_string(conversion.log.size()) + " " + std::to_string(facts.size()) + "\n");
    put({reinterpret_cast<const char*>(conversion.midi.data()), conversion.midi.size()});
    put(conversion.output);
    put(conversion.log);
    put(facts);
  }
  return std::fclose(stdout) == 0 ? 0 : 1;
}
