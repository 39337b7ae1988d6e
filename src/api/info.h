// The facts of one input (tonvert::Info), for the program and the library:
// gathered while the input is converted, from its events (how it was read,
// refused or cut short, the warnings logged) and from what the conversion
// makes (the blocks and labels of its container, the tracks it decoded).
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "common/report.h"
#include "decoder/decoder.h"
#include "rseq/container.h"
#include "tonvert/tonvert.h"

namespace tonvert {

// Sees a file's events (attach it to the reporter for the whole file) and is
// told of its values by convertFile.
class InfoGatherer : public EventObserver {
 public:
  explicit InfoGatherer(std::string_view name) { info_.file = name; }

  void printed(Event event, std::string_view text) override;
  void logged(Event event, std::string_view text) override;

  void read(uint64_t size) { info_.size = size; }
  void container(const Container& container);
  // The sequence decoded from `container` and written.
  void sequence(const Container& container, const Sequence& sequence);

  // The facts, status and reason settled by the events seen so far.
  const Info& settle();
  Info take() { return std::move(const_cast<Info&>(settle())); }

 private:
  Info info_;
  bool refused_ = false;
  std::optional<Status> failed_;  // by an outcome of the input or of memory
  std::string failure_;           // its line
  std::optional<std::string> firstPrinted_;
  std::optional<std::string> cutShortPrinted_;
  std::optional<std::string> cutShortLogged_;
};

}  // namespace tonvert
