/*
 * Turns one input held in memory into a MIDI file through an Output. convertFile checks the size
 * and reads the container, then convertContainer goes on only if that can be decoded and the
 * placement is kDone. It opens the output, hands each track to the writer as its decoding ends,
 * and finishes the file. Storage lends its tracks and labels to these steps and takes them back
 * afterwards, so the order of the moves matters.
 */
#include "api/convert_file.h"

#include <algorithm>
#include <utility>

#include "midi/midi_file.h"
#include "rseq/container.h"

namespace tonvert {
namespace {

// True for the outcomes that do not fail the file, after saying the others.
bool said(Outcome outcome, Reporter& reporter) {
  if (outcome == Outcome::kDone) return true;
  reporter.report(eventOf(outcome));
  return outcome == Outcome::kExistsKept;
}

bool convertContainer(Container& container, const Options& options, Placement placement,
                      Output& output, Reporter& reporter, Storage& storage, InfoGatherer* info) {
  if (!container.decodable) return false;
  if (placement.outcome != Outcome::kDone) return said(placement.outcome, reporter);
  reporter.report(Event::kWritingTo, {placement.shown});
  const Outcome opened = output.open();
  if (opened != Outcome::kDone) return said(opened, reporter);
  MidiFileWriter writer(output);
  Sequence sequence =
      decodeSequence(container, options, reporter, std::move(storage.tracks), info != nullptr,
                     [&writer](TrackState& track) { writer.trackEnded(track); });
  const Outcome written = writer.finish(*sequence.tracks);
  // The labels go to the facts, which write them.
  if (info && written == Outcome::kDone) {
    info->sequence(sequence, std::move(container.labels), container.file);
  }
  // Handed back only now, as both the writer's finish and the facts read the tracks through
  // `sequence`.
  storage.tracks = std::move(sequence.tracks);
  // The outcome is said first, so it is reported even for an incomplete sequence. Such a sequence
  // is still written, but the result is false.
  return said(written, reporter) && sequence.complete;
}

}  // namespace

bool MemoryOutput::put(uint64_t offset, std::span<const std::span<const uint8_t>> pieces) {
  if (!midi_) return true;
  size_t size = offset;
  for (std::span<const uint8_t> piece : pieces) size += piece.size();
  // Grows only: 8 bytes put at offset 14 need a size of 22, and a later put at offset 0 leaves the
  // rest in place.
  if (midi_->size() < size) midi_->resize(size);
  auto at = midi_->begin() + static_cast<ptrdiff_t>(offset);
  for (std::span<const uint8_t> piece : pieces) at = std::copy(piece.begin(), piece.end(), at);
  return true;
}

Outcome MemoryOutput::commit(uint64_t size) {
  if (midi_) midi_->resize(size);
  committed = true;
  return Outcome::kDone;
}

void MemoryOutput::release() {
  committed = false;
  if (midi_) std::vector<uint8_t>().swap(*midi_);
}

std::string outputPathFor(std::string_view inputPath) {
  const size_t slash = inputPath.rfind('/');
  const size_t nameStart = slash == std::string_view::npos ? 0 : slash + 1;
  size_t dot = inputPath.rfind('.');
  // A dot in a directory name does not count: in "x.d/song" the dot at 1 lies before the name's
  // start at 4, so ".mid" is appended.
  if (dot == std::string_view::npos || dot < nameStart) dot = inputPath.size();
  std::string path(inputPath.substr(0, dot));
  return path.append(".mid");
}

bool convertFile(std::span<const uint8_t> input, const Options& options, Placement placement,
                 Output& output, Reporter& reporter, Storage& storage, InfoGatherer* info) {
  // Noted before the size check, so that an input refused as too large still has its size in the
  // facts.
  if (info) info->read(input.size());
  if (input.size() > kMaxInputSize) return said(Outcome::kTooLarge, reporter);
  Container container = readContainer(input, reporter, std::move(storage.labels));
  if (info) info->container(container);
  const bool converted =
      convertContainer(container, options, placement, output, reporter, storage, info);
  storage.labels = std::move(container.labels);
  return converted;
}

}  // namespace tonvert
