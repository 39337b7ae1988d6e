// The page's view of the core (embind): convert() gives one file's MIDI
// bytes, printed lines, log and facts (the --json line) from one
// conversion; listing() the --list text. Every text crosses as bytes (a
// Uint8Array): names and tags are bytes as stored, and decoding them as
// UTF-8 on the way would change any byte above 0x7F.
#include <emscripten/bind.h>
#include <emscripten/val.h>

#include <new>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

#include "tonvert/tonvert.h"

using emscripten::val;

namespace {

val bytesOf(std::span<const uint8_t> bytes) {
  // A copy: a view of the module's memory would go stale when it grows.
  return val::global("Uint8Array")
      .new_(emscripten::typed_memory_view(bytes.size(), bytes.data()))
      .call<val>("slice");
}

val bytesOf(std::string_view text) {
  return bytesOf(std::span(reinterpret_cast<const uint8_t*>(text.data()), text.size()));
}

// Copies the input into the module's memory: false when it cannot hold it.
bool copyInput(const val& input, std::vector<uint8_t>& bytes) {
  try {
    bytes = emscripten::convertJSArrayToNumberVector<uint8_t>(input);
    return true;
  } catch (const std::bad_alloc&) {
    return false;
  }
}

// options: {ignoreJumps, extraControllers, loops, loopMarkers}, as -i, -d,
// --loops and --loop-markers. Returns {converted, complete, midi, output,
// log, facts}, or {error} when the options are wrong or the input does not
// fit in memory.
val convertFile(const val& input, const std::string& name, const val& options) {
  val result = val::object();
  tonvert::Options chosen;
  chosen.ignoreJumps = options["ignoreJumps"].as<bool>();
  chosen.extraControllers = options["extraControllers"].as<bool>();
  chosen.loops = options["loops"].as<int>();
  chosen.loopMarkers = options["loopMarkers"].as<bool>();
  std::vector<uint8_t> rseq;
  if (!copyInput(input, rseq)) {
    result.set("error", std::string("Not enough memory for an input of this size"));
    return result;
  }
  try {
    tonvert::Info info;
    const tonvert::Conversion conversion = tonvert::convert(rseq, name, chosen, info);
    result.set("converted", conversion.converted);
    result.set("complete", conversion.complete);
    result.set("midi", bytesOf(conversion.midi));
    result.set("output", bytesOf(conversion.output));
    result.set("log", bytesOf(conversion.log));
    result.set("facts", bytesOf(tonvert::infoJson(info)));
  } catch (const std::invalid_argument& error) {
    result.set("error", std::string(error.what()));
  } catch (const std::bad_alloc&) {
    result.set("error", std::string("Not enough memory"));
  }
  return result;
}

val listingOf(const val& input) {
  std::vector<uint8_t> rseq;
  if (!copyInput(input, rseq)) return val::null();
  return bytesOf(tonvert::listing(rseq));
}

std::string versionOf() { return tonvert::version(); }

}  // namespace

EMSCRIPTEN_BINDINGS(tonvert) {
  emscripten::function("convert", &convertFile);
  emscripten::function("listing", &listingOf);
  emscripten::function("version", &versionOf);
}
