// The command line's errors that need the file system, found before anything
// is converted: an output folder that is something else, and a log that
// would replace an input, an output of the run, the MIDI file on standard
// output or a sequence or MIDI file.
#pragma once

#include <vector>

#include "cli/log.h"
#include "cli/options.h"
#include "cli/outputs.h"

namespace tonvert {

// Adds what it finds to `line`'s errors, and marks the inputs whose output
// it found missing (InputFile::outputMissing). The files are looked at on
// the log's file system.
void checkFiles(CommandLine& line, std::vector<InputFile>& inputs, const ConversionLog& log);

}  // namespace tonvert
