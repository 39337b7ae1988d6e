// Writes the workloads of the whole-process comparisons (bench/compare.sh,
// bench/compare-builds.sh) into a folder, one subfolder per workload:
//   batch/seq0000.rseq ... seq1999.rseq   small realistic sequences
//   big1/big.rseq                          a 30 MB command stream
//   big4/big.rseq, big16/big.rseq          the same at 4 and 16 times its size
//   music/music.rseq                       30 MB of random music
//   held/{long-notes,far-ends,alternating}{,-benign}.rseq   held notes and
//                                          their baselines
//   scaling/alternating-N.rseq             the alternating shape at N notes
//   warnings/unknown.rseq                  5 MB of bytes that are no command
//   labels/everywhere.rseq                 a passage of two-byte commands with
//                                          a label at every odd offset, called
//                                          130 times
//   labels/none.rseq                       the same commands without labels
//   overlapping/names.rseq                 100,000 label names that overlap,
//                                          each running to the end of the file
//
// Usage: make_workloads <folder> [group...]
// The groups are the names above with big4 and big16 as "growth"; without
// any, all are written.

#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "support/rseq_builder.h"
#include "workloads.h"

namespace {

namespace bench = tonvert::bench;
using bench::HeldShape;

constexpr int kBatchFiles = 2000;
constexpr uint64_t kBigStream = 30'000'000;
constexpr uint32_t kHeldNotes = 200'000;
constexpr uint32_t kScalingNotes[] = {50'000, 100'000, 200'000, 400'000, 800'000};
constexpr uint32_t kUnknownBytes = 5'000'000;
// 13 million commands: within the work bound of the twin without labels
// (a million and 64 per input byte).
constexpr uint32_t kLabelledCommands = 100'000;
constexpr uint32_t kLabelledCalls = 130;

constexpr uint32_t kOverlappingNames = 100'000;

const std::vector<std::string> kGroups = {"batch",   "big1",     "growth", "music",      "held",
                                          "scaling", "warnings", "labels", "overlapping"};

void save(const std::string& folder, const std::string& name, const std::vector<uint8_t>& bytes) {
  ::mkdir(folder.c_str(), 0777);
  const std::string path = folder + "/" + name;
  std::FILE* file = std::fopen(path.c_str(), "wb");
  if (file == nullptr || std::fwrite(bytes.data(), 1, bytes.size(), file) != bytes.size() ||
      std::fclose(file) != 0) {
    std::fprintf(stderr, "make_workloads: cannot write %s\n", path.c_str());
    std::exit(1);
  }
}

void saveHeld(const std::string& folder, const std::string& name, HeldShape shape) {
  save(folder, name + ".rseq", bench::heldNotesSequence(shape, kHeldNotes));
  save(folder, name + "-benign.rseq", bench::benignNotesSequence(shape, kHeldNotes));
}

void write(const std::string& root, const std::string& group) {
  if (group == "batch") {
    for (int i = 0; i < kBatchFiles; ++i) {
      char name[32];
      std::snprintf(name, sizeof name, "seq%04d.rseq", i);
      save(root + "/batch", name, bench::batchSequence(static_cast<uint32_t>(i)));
    }
  } else if (group == "big1") {
    save(root + "/big1", "big.rseq", bench::bigSequence(kBigStream));
  } else if (group == "growth") {
    for (int scale : {4, 16}) {
      save(root + "/big" + std::to_string(scale), "big.rseq",
           bench::bigSequence(scale * kBigStream));
    }
  } else if (group == "music") {
    save(root + "/music", "music.rseq", bench::randomMusicSequence(kBigStream));
  } else if (group == "held") {
    saveHeld(root + "/held", "long-notes", HeldShape::kLongNotesThenShortWaits);
    saveHeld(root + "/held", "far-ends", HeldShape::kRandomFarEndsThenLongWait);
    saveHeld(root + "/held", "alternating", HeldShape::kAlternating);
  } else if (group == "scaling") {
    for (uint32_t notes : kScalingNotes) {
      save(root + "/scaling", "alternating-" + std::to_string(notes) + ".rseq",
           bench::heldNotesSequence(HeldShape::kAlternating, notes));
    }
  } else if (group == "warnings") {
    save(root + "/warnings", "unknown.rseq", bench::unknownCommandsSequence(kUnknownBytes));
  } else if (group == "labels") {
    save(root + "/labels", "everywhere.rseq",
         bench::labelsEverywhereSequence(kLabelledCommands, kLabelledCalls, true));
    save(root + "/labels", "none.rseq",
         bench::labelsEverywhereSequence(kLabelledCommands, kLabelledCalls, false));
  } else if (group == "overlapping") {
    save(root + "/overlapping", "names.rseq",
         tonvert::testing::overlappingLabels(kOverlappingNames));
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fputs("usage: make_workloads <folder> [group...]\n", stderr);
    return 1;
  }
  const std::string root = argv[1];
  std::vector<std::string> groups(argv + 2, argv + argc);
  if (groups.empty()) groups = kGroups;
  for (const std::string& group : groups) {
    if (std::find(kGroups.begin(), kGroups.end(), group) == kGroups.end()) {
      std::fprintf(stderr, "make_workloads: no group %s\n", group.c_str());
      return 1;
    }
  }
  ::mkdir(root.c_str(), 0777);
  for (const std::string& group : groups) write(root, group);
  return 0;
}
