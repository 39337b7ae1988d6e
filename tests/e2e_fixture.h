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

#include "support/bytes.h"
#include "support/conversion.h"
#include "support/midi_reader.h"
#include "support/rseq_builder.h"
#include "support/run_process.h"

namespace tonvert::testing {

// The name the library tests know the file builder by.
using ByteWriter = FileBuilder;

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
  // finished in time and wrote `standardError` (by default nothing) to
  // standard error.
  ProcessResult tonvert(const std::vector<std::string>& args, ProcessOptions options = {},
                        const std::string& standardError = "") const;

  // Writes `rseq` as song.rseq and converts it with the given options.
  Conversion convert(const Bytes& rseq, const std::vector<std::string>& options = {});

 private:
  std::filesystem::path dir_;
};

}  // namespace tonvert::testing
