// The program's per-file driver: reads each input (a file or standard
// input), works out where its output goes, and has the core convert it, or
// look inside it (--info, --json, --list). One driver serves a run, so that
// a batch reuses its buffers.
#pragma once

#include <sys/stat.h>

#include "api/convert_file.h"
#include "cli/console.h"
#include "cli/log.h"
#include "cli/options.h"
#include "cli/outputs.h"
#include "midi/byte_buffer.h"

namespace tonvert {

class FileDriver {
 public:
  // `outputFolder`: a handle on the -o folder, or -1.
  FileDriver(const CommandLine& line, int outputFolder, ConsoleReporter& reporter)
      : line_(line), reporter_(reporter), files_(line, outputFolder) {}

  // Converts `file`; false when it was not converted or only in part.
  bool convert(const InputFile& file);
  // Its facts or listing on `out`, its log lines in the log; false when it
  // was not converted whole.
  bool lookInside(const InputFile& file, BufferedOutput& out);

 private:
  // Reads `file` into bytes_: kDone, or the outcome that failed it.
  Outcome read(const InputFile& file);
  // What the file held goes when memory runs out.
  void release();

  const CommandLine& line_;
  ConsoleReporter& reporter_;
  FileOutputs files_;
  StandardOutput standardOutput_;
  Storage storage_;
  ByteBuffer data_;
  uint64_t lastSize_ = 0;  // of the input read last
  struct stat identity_ = {};
};

}  // namespace tonvert
