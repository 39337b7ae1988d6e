// Assembling RSEQ files for tests, fuzz seeds, benchmarks and the bundled
// example. A StreamBuilder writes a command stream with named positions that
// jumps, calls and open-track commands may refer to before they are placed;
// buildRseq wraps a stream (and labels) in the header and block directory.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace tonvert::testing {

// Big-endian numbers and four-byte tags, as the header and blocks hold them.
inline void put32(std::vector<uint8_t>& out, uint32_t value) {
  for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<uint8_t>(value >> shift));
}
inline void put16(std::vector<uint8_t>& out, uint16_t value) {
  out.push_back(static_cast<uint8_t>(value >> 8));
  out.push_back(static_cast<uint8_t>(value));
}
inline void putTag(std::vector<uint8_t>& out, const char* tag) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(tag[i]));
}

// The variable-length number of the command stream.
std::vector<uint8_t> varLen(uint32_t value);

class StreamBuilder {
 public:
  // Names the current position.
  StreamBuilder& here(const std::string& name);
  uint32_t offsetOf(const std::string& name) const { return positions_.at(name); }
  uint32_t size() const { return static_cast<uint32_t>(bytes_.size()); }

  StreamBuilder& note(uint8_t note, uint8_t velocity, uint32_t length);
  StreamBuilder& wait(uint32_t ticks);
  StreamBuilder& openTrack(uint8_t slot, const std::string& target);
  StreamBuilder& jump(const std::string& target);
  StreamBuilder& call(const std::string& target);
  StreamBuilder& ret() { return raw({0xFD}); }
  StreamBuilder& end() { return raw({0xFF}); }
  StreamBuilder& program(uint8_t program) { return raw({0x81, program}); }
  StreamBuilder& pan(uint8_t value) { return raw({0xC0, value}); }
  StreamBuilder& volume(uint8_t value) { return raw({0xC1, value}); }
  StreamBuilder& tempo(uint16_t bpm) {
    return raw({0xE1, static_cast<uint8_t>(bpm >> 8), static_cast<uint8_t>(bpm)});
  }
  // Any bytes, commands or not.
  StreamBuilder& raw(const std::vector<uint8_t>& bytes);

  // The stream with every reference resolved; throws for unknown names.
  std::vector<uint8_t> build() const;

 private:
  StreamBuilder& reference(uint8_t command, const std::string& target);

  std::vector<uint8_t> bytes_;
  std::map<std::string, uint32_t> positions_;
  std::vector<std::pair<uint32_t, std::string>> references_;  // offset of 3-byte operand
};

struct LabelRecord {
  uint32_t key;  // stream offset
  std::string name;
};

// header (16 bytes) | DATA block (12-byte head, then the stream) | LABL block
// when `labels` is not empty or `labelBlock` asks for one.
std::vector<uint8_t> buildRseq(const std::vector<uint8_t>& stream,
                               const std::vector<LabelRecord>& labels = {},
                               bool labelBlock = false);

// File offset of the first command in a file made by buildRseq.
inline constexpr uint32_t kStreamStart = 16 + 12;

}  // namespace tonvert::testing
