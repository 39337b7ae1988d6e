// What --json and --info print of one file's facts (tonvert::Info): the JSON
// line is written here and nowhere else. Only the program links this, and
// with it the JSON library.
#pragma once

#include <string>

#include "tonvert/tonvert.h"

namespace tonvert {

// One JSON object on one line, "\n" ended, every fact named: absent ones null.
std::string jsonLine(const Info& info);

// The --info summary, lines of at most 80 columns but for long names.
std::string infoText(const Info& info);

}  // namespace tonvert
