/*
 * Takes one input through the run's mode: converts it, makes a sequence from text or a MIDI file,
 * or writes out what it contains. convert() and make() go through readAndPlace(), which reads
 * before it picks a destination because placing a file needs the input's identity; lookInside()
 * only reads. data_, identity_ and storage_ are shared from one file to the next, so these three
 * run their work under protect() with release() as the cleanup. The console reporter here decides
 * which lines a quiet run shows.
 */
#include "cli/driver.h"

#include <unistd.h>

#include "api/info.h"
#include "cli/files.h"

namespace tonvert {

void ConsoleReporter::print(Event event, std::string_view text) {
  if (!printing_) return;
  if (quiet_ && event == Event::kFileName) {
    heldName_ = text;
    return;
  }
  // Returns before the held name is written, so a quiet file with only these lines prints nothing.
  if (quiet_ && (event == Event::kTrackOk || event == Event::kAssembled)) return;
  if (!heldName_.empty()) {
    out_.write(heldName_);
    heldName_.clear();
  }
  out_.write(text);
}

// The name line passes through print() like the others, so quiet holds it back and a reporter
// without printing drops it.
void ConsoleReporter::startFile(std::string_view path) {
  heldName_.clear();
  startFileLog(path);
  print(Event::kFileName, message(linesOf(Event::kFileName).printed, {path}));
}

Outcome FileDriver::read(const InputFile& file) {
  // What the last file grew goes before this one is read, so that a batch
  // needs the memory of its largest file, not of its largest ones together.
  storage_.giveBackLarge();
  data_.clearKeeping(kKeptBytes);
  // A file with a base is opened as file.from relative to that folder's handle; without one,
  // file.path is taken from the current directory.
  const Outcome outcome =
      line_.streams()
          ? readStandardInput(data_, identity_, makesSequences(line_.mode))
          : readInputFile(file.base ? file.from : file.path, data_, identity_, FileSystem::system(),
                          file.base ? file.base->get() : AT_FDCWD);
  return outcome;
}

void FileDriver::release() {
  storage_ = Storage();
  data_ = ByteBuffer();
  files_.release();
}

// An empty result means the refusal is already reported; a placement returned may still carry an
// outcome other than kDone. The terminal is checked first, so that no input is read in vain.
std::optional<Placement> FileDriver::readAndPlace(const InputFile& file, Event terminal) {
  if (line_.toStandardOutput && ::isatty(STDOUT_FILENO)) {
    reporter_.report(terminal);
    return std::nullopt;
  }
  const Outcome outcome = read(file);
  if (outcome != Outcome::kDone) {
    reporter_.report(eventOf(outcome));
    return std::nullopt;
  }
  return line_.toStandardOutput ? Placement{Outcome::kDone, "standard output"}
                                : files_.place(file, identity_);
}

Output& FileDriver::output() {
  return line_.toStandardOutput ? static_cast<Output&>(standardOutput_) : files_;
}

bool FileDriver::convert(const InputFile& file) {
  return protect(
      reporter_,
      [&] {
        const std::optional<Placement> placement = readAndPlace(file, Event::kTerminal);
        return placement &&
               convertFile(data_, line_.options, *placement, output(), reporter_, storage_);
      },
      [&] { release(); });
}

// When the commit does not succeed, the output is released before the report; a file kept at that
// point still counts as success, as it does in make().
bool FileDriver::writeMade(std::span<const uint8_t> rseq, Output& output) {
  if (output.open() != Outcome::kDone) {
    reporter_.report(Event::kCannotOpenMade);
    return false;
  }
  const Outcome committed =
      output.put(0, {&rseq, 1}) ? output.commit(rseq.size()) : Outcome::kCannotWrite;
  if (committed == Outcome::kDone) return true;
  output.release();
  reporter_.report(committed == Outcome::kCannotWrite ? Event::kCannotWriteMade
                                                      : eventOf(committed));
  return committed == Outcome::kExistsKept;
}

bool FileDriver::make(const InputFile& file) {
  Output& output = this->output();
  return protect(
      reporter_,
      [&] {
        // Where it goes is known before the work: a file kept by -n or
        // without --force is not made at all.
        const std::optional<Placement> placed = readAndPlace(file, Event::kTerminalMade);
        if (!placed) return false;
        const Placement& placement = *placed;
        if (placement.outcome != Outcome::kDone) {
          reporter_.report(eventOf(placement.outcome));
          return placement.outcome == Outcome::kExistsKept;
        }
        if (line_.mode == Mode::kAssemble) {
          const std::string_view text(reinterpret_cast<const char*>(data_.data()), data_.size());
          const Assembly assembly = assemble(text, file.path);
          // As a compiler gives them, and in the log under the file.
          for (const std::string& diagnostic : assembly.diagnostics) {
            printError(diagnostic + "\n");
            reporter_.log("  " + diagnostic + "\n");
          }
          // The error count decides, not the diagnostics: an assembly with diagnostics but no
          // errors is still written.
          if (assembly.errors != 0) {
            reporter_.report(Event::kNotAssembled, {assembly.errors});
            return false;
          }
          reporter_.report(Event::kWritingTo, {placement.shown});
          if (!writeMade(assembly.rseq, output)) return false;
          reporter_.report(Event::kAssembled, {assembly.rseq.size()});
          return true;
        }
        // The importer logs where the file goes, among its own lines.
        const Import import = fromMidi(
            data_, file.path, {.loopCc = line_.loopCc, .outputName = std::string(placement.shown)});
        // Its lines as the core made them; a track's "OK" as the conversion's.
        for (size_t start = 0; start < import.output.size();) {
          // The last line may lack its newline: for "a\nb", find() from 2 gives npos, the minimum
          // makes end 2, and "b" is printed before the loop ends.
          const size_t end = std::min(import.output.find('\n', start), import.output.size() - 1);
          const std::string_view lineText =
              std::string_view(import.output).substr(start, end + 1 - start);
          const bool ok = lineText.starts_with("  Track ") && lineText.ends_with(" OK\n");
          // Printed only, since the log's lines come whole from import.log below.
          reporter_.print(ok ? Event::kTrackOk : Event::kMadeLine, lineText);
          start = end + 1;
        }
        reporter_.log(import.log);
        return import.imported && writeMade(import.rseq, output);
      },
      [&] { release(); });
}

bool FileDriver::lookInside(const InputFile& file, BufferedOutput& out) {
  InfoGatherer gatherer(file.path);
  reporter_.observe(&gatherer);
  reporter_.startFileLog(file.path);
  MemoryOutput nothing;
  const std::string shown = outputPathFor(file.path);
  bool read = false;
  // The result is ignored: the facts gathered are written out below whether or not the conversion
  // succeeded.
  protect(
      reporter_,
      [&] {
        const Outcome outcome = this->read(file);
        read = outcome == Outcome::kDone;
        if (!read) {
          reporter_.report(eventOf(outcome));
          return false;
        }
        return convertFile(data_, line_.options, {Outcome::kDone, shown}, nothing, reporter_,
                           storage_, &gatherer);
      },
      [&] {
        // release() empties data_, so the input no longer counts as read and no listing is made
        // from it.
        read = false;
        release();
      });
  // Written as it is made, the labels straight from the file's table.
  const TextSink sink = [&out](std::string_view text) { out.write(text); };
  const bool written = protect(
      reporter_,
      [&] {
        const Info& info = gatherer.settle();
        const LabelSource labels = [&gatherer](const auto& visit) { gatherer.forEachLabel(visit); };
        if (line_.mode == Mode::kJson) {
          writeInfoJson(info, labels, sink);
        } else if (line_.mode == Mode::kInfo) {
          writeInfoText(info, labels, sink);
        } else {
          out.write("; file " + file.path + "\n");
          // Only the bytes are needed here, so a sequence that was read but not converted can
          // still be listed; otherwise the reason stands in as a comment line.
          const bool listed = read && info.status != Status::kNotEnoughMemory;
          listed ? writeListing(data_, sink) : out.write("; " + info.reason.value_or("") + "\n");
        }
        return true;
      },
      [&] { release(); });
  // What was written of it ends its line.
  if (!written) out.write("\n");
  // gatherer ends with this call while the reporter lives on, so the pointer must not stay behind.
  reporter_.observe(nullptr);
  // A listing can be written in full and the result still be false, when the sequence did not
  // convert.
  return written && gatherer.settle().status == Status::kConverted;
}

}  // namespace tonvert
