// Running the real tonvert executable on files the tests assemble: every test
// gets a fresh temporary working directory, writes its inputs there, runs
// tonvert in it and reads back standard output, the log, the exit status and
// the .mid files.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "support/midi_reader.h"
#include "support/rseq_builder.h"
#include "support/run_process.h"

namespace tonvert::testing {

using Bytes = std::vector<uint8_t>;

// Raw bytes for files of any shape, faulty ones included. Numbers big-endian.
class ByteWriter {
 public:
  ByteWriter& tag(const char (&text)[5]) {
    bytes_.insert(bytes_.end(), text, text + 4);
    return *this;
  }
  ByteWriter& be32(uint32_t value) {
    for (int shift = 24; shift >= 0; shift -= 8)
      bytes_.push_back(static_cast<uint8_t>(value >> shift));
    return *this;
  }
  ByteWriter& be16(uint16_t value) {
    bytes_.push_back(static_cast<uint8_t>(value >> 8));
    bytes_.push_back(static_cast<uint8_t>(value));
    return *this;
  }
  ByteWriter& raw(const Bytes& bytes) {
    bytes_.insert(bytes_.end(), bytes.begin(), bytes.end());
    return *this;
  }
  ByteWriter& raw(const std::string& text) {
    bytes_.insert(bytes_.end(), text.begin(), text.end());
    return *this;
  }
  // A valid RSEQ header: identifier, magic, file size, header size, count.
  ByteWriter& header(uint16_t blockCount, uint16_t headerSize = 16, uint32_t fileSize = 0) {
    return tag("RSEQ").be32(0xFEFF0100).be32(fileSize).be16(headerSize).be16(blockCount);
  }
  uint32_t size() const { return static_cast<uint32_t>(bytes_.size()); }
  const Bytes& bytes() const { return bytes_; }

 private:
  Bytes bytes_;
};

Bytes concat(const std::vector<Bytes>& parts);

// printf-style formatting of expected texts.
std::string format(const char* pattern, ...) __attribute__((format(printf, 1, 2)));

// The label record of a LABL block: key, name length, name.
Bytes labelRecord(uint32_t key, const std::string& name);

// A DATA block whose command stream follows its 12-byte head, unpadded.
Bytes dataBlock(const Bytes& stream);

// The whole file tonvert writes for these track bodies (slot order).
Bytes midiFileOf(const std::vector<Bytes>& bodies);

// The part of a one-file log after "  Begin decoding...\n" (empty when the
// line is missing).
std::string decodingLog(const std::string& log);

// The log lines of the container for a file made by buildRseq from a stream
// of `streamSize` bytes without labels, named `name`: from "%s:\n" to
// "  Begin decoding...\n".
std::string plainContainerLog(const std::string& name, uint32_t streamSize);

struct Conversion {
  ProcessResult run;
  std::string log;
  Bytes midi;       // empty when no song.mid was written
  MidiFile parsed;  // of midi, when it starts like a MIDI file
};

class E2eTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  std::filesystem::path path(const std::string& name) const { return dir_ / name; }
  void writeFile(const std::string& name, const Bytes& content) const;
  Bytes readFile(const std::string& name) const;
  bool exists(const std::string& name) const;
  std::string log() const;  // tonvert.log.txt, empty when there is none
  // The names in the working directory, sorted.
  std::vector<std::string> listing(const std::string& folder = ".") const;

  // Runs tonvert with `args` in the working directory. Expects that it
  // finished in time and wrote nothing to standard error.
  ProcessResult tonvert(const std::vector<std::string>& args, ProcessOptions options = {}) const;

  // Writes `rseq` as song.rseq and converts it with the given options.
  Conversion convert(const Bytes& rseq, const std::vector<std::string>& options = {});

 private:
  std::filesystem::path dir_;
};

}  // namespace tonvert::testing
