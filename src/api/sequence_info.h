// The facts of one input (tonvert::Info), for the program and the library:
// the input converted by convertInput with a collector of facts and an
// output that only measures the MIDI file.
#pragma once

#include <string_view>

#include "api/conversion.h"

namespace tonvert {

// Converts `input` as convertInput would, into nothing, and returns what it
// found. The log lines, the file's "%s:" line first, go to `log`'s log()
// when it is given; nothing is printed.
Info inspectInput(InputSource& input, std::string_view name, const Options& options,
                  ConverterState& state, Reporter* log);

}  // namespace tonvert
