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
                                          : readInputFile(file.base ? file.from : file.path, data_,
                                                          identity_, FileSystem::system(),
                                                          file.base ? file.base->get() : AT_FDCWD);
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
  std::string text;
  const std::string shown = outputPathFor(file.path);
  // The text is made whole before any of it is written: out of memory, the
  // file's text says so instead.
  protect(
      reporter_,
      [&] {
        const Outcome outcome = read(file);
        if (outcome != Outcome::kDone) {
          reporter_.report(eventOf(outcome));
        } else {
          convertFile(data_, line_.options, {Outcome::kDone, shown}, nothing, reporter_, storage_,
                      &gatherer);
        }
        text = lookedInside(file, gatherer.settle(), outcome == Outcome::kDone);
        return true;
      },
      [&] {
        std::string().swap(text);
        release();
      });
  reporter_.observe(nullptr);
  const Info& info = gatherer.settle();
  if (info.status == Status::kNotEnoughMemory) text = lookedInside(file, info, false);
  out.write(text);
  return info.status == Status::kConverted;
}

std::string FileDriver::lookedInside(const InputFile& file, const Info& info, bool read) const {
  if (line_.mode == Mode::kJson) return infoJson(info);
  if (line_.mode == Mode::kInfo) return infoText(info);
  return "; file " + file.path + "\n" +
         (read ? listing(data_) : "; " + info.reason.value_or("") + "\n");
}

}  // namespace tonvert
