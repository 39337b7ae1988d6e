/*
 * Builds the MIDI bytes and log texts that tests expect, and runs the core conversion in memory to
 * get the real ones. A test takes its options from one of the small makers and passes them with
 * the RSEQ bytes to convertInProcess, whose result can be held against the builders' texts and
 * files. No state is kept between calls.
 */
#include "support/conversion.h"

#include "support/rseq_builder.h"

namespace tonvert::testing {

Bytes midiFileOf(const std::vector<Bytes>& bodies) {
  FileBuilder file;
  // Bodies go in as given, so each must bring its own End of Track. Two bodies of 4 bytes make 14
  // + 2 * (8 + 4) = 38 bytes.
  file.tag("MThd").be32(6).be16(1).be16(static_cast<uint16_t>(bodies.size())).be16(96);
  for (const Bytes& body : bodies)
    file.tag("MTrk").be32(static_cast<uint32_t>(body.size())).raw(body);
  return file.bytes();
}

std::string decodingLog(const std::string& log) {
  static const std::string kBegin = "  Begin decoding...\n";
  // The first match counts, and everything after it is returned, up to the end of the log.
  const size_t at = log.find(kBegin);
  return at == std::string::npos ? "" : log.substr(at + kBegin.size());
}

std::string headerLog(const char* verdict, uint32_t id, uint32_t magic, uint32_t size,
                      uint32_t headerSize, uint32_t blocks) {
  // format() keeps at most 511 characters, so a very long verdict would push the last lines out.
  return format(
      "%s"
      "    Chunk ID          = 0x%08X\n"
      "    Chunk Magic       = 0x%08X\n"
      "    Chunk size        = %u bytes\n"
      "    Chunk header size = %u bytes\n"
      "    Chunk block count = %u blocks\n",
      verdict, id, magic, size, headerSize, blocks);
}

std::string dataLog(uint32_t size, uint32_t offset, uint32_t base) {
  return format(
      "  Have DATA chunk\n"
      "    Chunk ID     = 0x41544144\n"
      "    Chunk size   = %u bytes\n"
      "    Chunk offset = %u bytes (relative)\n"
      "    Seq. offset  = %u bytes (absolute)\n",
      size, offset, base);
}

Options jumpsIgnored() {
  Options options;
  options.ignoreJumps = true;
  return options;
}

Options withExtraControllers() {
  Options options;
  options.extraControllers = true;
  return options;
}

Options looped(int loops, bool loopMarkers) {
  Options options;
  options.loops = loops;
  options.loopMarkers = loopMarkers;
  return options;
}

CoreRun convertInProcess(const Bytes& rseq, const Options& options) {
  Conversion result = convert(rseq, "song.rseq", options);
  CoreRun run;
  run.converted = result.converted;
  run.complete = result.complete;
  run.output = std::move(result.output);
  run.log = std::move(result.log);
  run.midi = std::move(result.midi);
  // readMidiFile throws on anything shorter than a header chunk, so a refused file, which has no
  // MIDI bytes, must not reach it.
  if (run.converted) run.parsed = readMidiFile(run.midi);
  return run;
}

}  // namespace tonvert::testing
