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

Outcome FileDriver::read(const InputFile& file) {
  // What the last file grew goes before this one is read, so that a batch
  // needs the memory of its largest file, not of its largest ones together.
  storage_.giveBackLarge();
  if (lastSize_ > kKeptBytes) data_ = ByteBuffer();
  const Outcome outcome = line_.streams() ? readStandardInput(data_, identity_)
                                          : readInputFile(file.path, data_, identity_);
  lastSize_ = data_.size();
  return outcome;
}

void FileDriver::release() {
  storage_ = Storage();
  data_ = ByteBuffer();
  files_.release();
}

bool FileDriver::convert(const InputFile& file) {
  Output& output = line_.toStandardOutput ? static_cast<Output&>(standardOutput_) : files_;
  return protect(
      reporter_,
      [&] {
        if (line_.toStandardOutput && ::isatty(STDOUT_FILENO)) {
          reporter_.report(Event::kTerminal);
          return false;
        }
        const Outcome outcome = read(file);
        if (outcome != Outcome::kDone) {
          reporter_.report(eventOf(outcome));
          return false;
        }
        const Placement placement = line_.toStandardOutput
                                        ? Placement{Outcome::kDone, "standard output"}
                                        : files_.place(file, identity_);
        return convertFile(data_, line_.options, placement, output, reporter_, storage_);
      },
      [&] { release(); });
}

bool FileDriver::lookInside(const InputFile& file, BufferedOutput& out) {
  InfoGatherer gatherer(file.path);
  reporter_.observe(&gatherer);
  reporter_.startFileLog(file.path);
  MemoryOutput nothing;
  bool read = false;
  const std::string shown = outputPathFor(file.path);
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
        read = false;
        release();
      });
  reporter_.observe(nullptr);
  const Info info = gatherer.take();
  if (line_.mode == Mode::kList) {
    out.write("; file " + file.path + "\n");
    out.write(read ? listing(data_) : "; " + info.reason.value_or("") + "\n");
  } else {
    out.write(line_.mode == Mode::kJson ? infoJson(info) : infoText(info));
  }
  return info.status == Status::kConverted;
}

}  // namespace tonvert
