// The facts of one input (tonvert::Info), for the program and the library:
// gathered while the input is converted, from its events (how it was read,
// refused or cut short, the warnings logged) and from what the conversion
// makes (the blocks and labels of its container, the tracks it decoded).
#pragma once

#include <functional>
#include <optional>
#include <span>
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
  // The sequence decoded from the container and written, and the labels of
  // `file`, kept while the facts are written.
  void sequence(const Sequence& sequence, LabelTable labels, std::span<const uint8_t> file);

  // The facts, status and reason settled by the events seen so far; their
  // labels are the ones forEachLabel gives, not in Info::labels.
  const Info& settle();
  // The labels shown, in key order: visit(name, offset).
  void forEachLabel(const std::function<void(std::string_view, uint32_t)>& visit) const;
  // The facts with their labels in Info::labels.
  Info take();

 private:
  Info info_;
  LabelTable labels_;
  std::span<const uint8_t> file_;
  size_t shownLabels_ = 0;
  bool refused_ = false;
  std::optional<Status> failed_;  // by an outcome of the input or of memory
  std::string failure_;           // its line
  std::optional<std::string> firstPrinted_;
  std::optional<std::string> cutShortPrinted_;
  std::optional<std::string> cutShortLogged_;
};

// The facts of a file as one JSON line (infoJson) and as --info's text
// (infoText), written to `out` as they are made, the labels taken from
// `labels` (a forEachLabel).
using LabelSource =
    std::function<void(const std::function<void(std::string_view, uint32_t)>& visit)>;
using TextSink = std::function<void(std::string_view)>;
void writeInfoJson(const Info& info, const LabelSource& labels, const TextSink& out);
void writeInfoText(const Info& info, const LabelSource& labels, const TextSink& out);
// The listing of `rseq` (tonvert::listing), written to `out` as it is made.
void writeListing(std::span<const uint8_t> rseq, const TextSink& out);

}  // namespace tonvert
