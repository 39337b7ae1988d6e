/*
 * Carries one input through refusal, reading, container, output location, decoding and commit; the
 * first outcome other than kDone ends the file and picks the lines printed and logged.
 * convertSteps does the work, and convertInput wraps it so that running out of memory ends one
 * file only. The ConverterState belongs to the caller and goes from file to file, so its storage
 * and the last input's size outlive a call.
 */
#include "api/conversion.h"

#include <iterator>
#include <new>
#include <stdexcept>
#include <string>
#include <vector>

#include "decoder/decoder.h"
#include "midi/midi_file.h"
#include "rseq/container.h"

namespace tonvert {
namespace {

struct OutcomeLines {
  std::string_view printed;
  std::string_view logged;
};

// By Outcome.
constexpr OutcomeLines kOutcomeLines[] = {
    {"", ""},
    {"  Standard output is a terminal, no MIDI written\n",
     "  Standard output is a terminal, no MIDI written\n"},
    {"  Couldn't open file\n", "  Failed\n"},
    {"  File too large (4 GiB or more)\n", "  Too large\n"},
    {"  Output would overwrite the input\n", "  Target is the input file\n"},
    {"  Output would overwrite an output of this run\n", "  Target written earlier in this run\n"},
    {"  Output exists, not replaced\n", "  Target exists, kept\n"},
    {"  Cannot open output Midi file\n", "  Can't open target\n"},
    {"  Cannot write output Midi file\n", "  Can't write target\n"},
    {"  Not enough memory\n", "  Not enough memory\n"},
};
// report() indexes the table by the enum's value, so a new outcome needs its row at the same
// position. This compares counts, not order, and relies on kNotEnoughMemory staying last.
static_assert(std::size(kOutcomeLines) == static_cast<size_t>(Outcome::kNotEnoughMemory) + 1);

// Says what `outcome` has to say; false when it fails the file.
bool report(Outcome outcome, Reporter& reporter) {
  if (outcome == Outcome::kDone) return true;
  const OutcomeLines& lines = kOutcomeLines[static_cast<size_t>(outcome)];
  reporter.print(lines.printed);
  reporter.logLine(lines.logged);
  return outcome == Outcome::kExistsKept;
}

bool convertSteps(InputSource& input, Output& output, std::string_view name, const Options& options,
                  ConverterState& state, Reporter& reporter, SequenceFacts* facts) {
  std::span<const uint8_t> bytes;
  Outcome outcome = output.refuse();
  // What the last file grew goes before this one is read, so that a batch
  // needs the memory of its largest file, not of its largest ones together.
  giveBackLarge(state);
  // inputSize is still the last file's here. It is replaced after the read, and becomes 0 when
  // refuse() has kept the read from happening.
  if (state.inputSize > kKeptBytes) input.release();
  if (outcome == Outcome::kDone) outcome = input.read(bytes);
  state.inputSize = bytes.size();
  if (outcome == Outcome::kDone && bytes.size() > kMaxInputSize) outcome = Outcome::kTooLarge;
  if (outcome != Outcome::kDone) return report(outcome, reporter);
  std::string midiPath;
  if (!readContainer(state, bytes, name, reporter, midiPath, facts ? &facts->blocks : nullptr))
    return false;
  std::string_view shown;
  outcome = output.locate(midiPath, shown);
  if (outcome != Outcome::kDone) return report(outcome, reporter);
  reporter.logf("  Writing to %s\n", {shown});
  outcome = output.open();
  if (outcome != Outcome::kDone) return report(outcome, reporter);
  const bool complete = decodeSequence(state, bytes, options, reporter, facts);
  std::vector<uint8_t> heads;
  std::vector<std::span<const uint8_t>> pieces;
  midiFilePieces(state.tracks, heads, pieces);
  // commit() stands before `complete`, so a sequence decoded only in part is still written, and
  // the file then counts as failed.
  return report(output.commit(pieces), reporter) && complete;
}

}  // namespace

bool convertInput(InputSource& input, Output& output, std::string_view name, const Options& options,
                  ConverterState& state, Reporter& reporter, SequenceFacts* facts) {
  try {
    // A container throws length_error when asked to grow past its max_size(). Both handlers fall
    // through to the code below; other exceptions reach the caller.
    return convertSteps(input, output, name, options, state, reporter, facts);
  } catch (const std::bad_alloc&) {
  } catch (const std::length_error&) {
  }
  // What the file holds goes before its message, which needs some memory.
  state = ConverterState();
  input.release();
  output.release();
  return report(Outcome::kNotEnoughMemory, reporter);
}

}  // namespace tonvert
