/*
 * Filters one file's printed lines: a quiet run holds the name line in heldName_ until a line
 * other than a track's OK follows, so uneventful files print nothing.
 */
#include "cli/console.h"

namespace tonvert {

void ConsoleReporter::print(Event event, std::string_view text) {
  if (!printing_) return;
  if (quiet_ && event == Event::kFileName) {
    heldName_ = text;
    return;
  }
  if (quiet_ && event == Event::kTrackOk) return;
  if (!heldName_.empty()) {
    out_.write(heldName_);
    heldName_.clear();
  }
  out_.write(text);
}

void ConsoleReporter::startFile(std::string_view path) {
  heldName_.clear();
  startFileLog(path);
  print(Event::kFileName, message(linesOf(Event::kFileName).printed, {path}));
}

}  // namespace tonvert
