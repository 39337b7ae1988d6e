// Writes the workloads of the whole-process comparison (bench/compare.sh)
// into a folder, one subfolder per workload:
//   batch/seq0000.rseq ... seq1999.rseq   small realistic sequences
//   big1/big.rseq, big4/big.rseq, big16/big.rseq   a 30 MB command stream at
//                                          1, 4 and 16 times its size
//   held/{long-notes,far-ends}{,-benign}.rseq   held notes and their baselines
//   warnings/unknown.rseq                  5 MB of bytes that are no command
//
// Usage: make_workloads <folder>

#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "workloads.h"

namespace {

using tonvert::bench::HeldShape;

constexpr int kBatchFiles = 2000;
constexpr uint64_t kBigStream = 30'000'000;
constexpr uint32_t kUnknownBytes = 5'000'000;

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

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fputs("usage: make_workloads <folder>\n", stderr);
    return 1;
  }
  const std::string root = argv[1];
  ::mkdir(root.c_str(), 0777);
  for (int i = 0; i < kBatchFiles; ++i) {
    char name[32];
    std::snprintf(name, sizeof name, "seq%04d.rseq", i);
    save(root + "/batch", name, tonvert::bench::batchSequence(static_cast<uint32_t>(i)));
  }
  for (int scale : {1, 4, 16}) {
    save(root + "/big" + std::to_string(scale), "big.rseq",
         tonvert::bench::bigSequence(scale * kBigStream));
  }
  const std::string held = root + "/held";
  save(held, "long-notes.rseq", heldNotesSequence(HeldShape::kLongNotesThenShortWaits));
  save(held, "long-notes-benign.rseq", benignNotesSequence(HeldShape::kLongNotesThenShortWaits));
  save(held, "far-ends.rseq", heldNotesSequence(HeldShape::kRandomFarEndsThenLongWait));
  save(held, "far-ends-benign.rseq", benignNotesSequence(HeldShape::kRandomFarEndsThenLongWait));
  save(root + "/warnings", "unknown.rseq", tonvert::bench::unknownCommandsSequence(kUnknownBytes));
  return 0;
}
