#include "support/rseq_builder.h"

#include <stdexcept>

namespace tonvert::testing {
namespace {

void set32(std::vector<uint8_t>& out, size_t at, uint32_t value) {
  for (int i = 0; i < 4; ++i) out[at + i] = static_cast<uint8_t>(value >> (24 - 8 * i));
}

}  // namespace

std::vector<uint8_t> varLen(uint32_t value) {
  std::vector<uint8_t> out;
  int groups = 0;
  for (uint32_t rest = value; rest > 0x7F; rest >>= 7) ++groups;
  for (int i = groups; i >= 0; --i) {
    out.push_back(static_cast<uint8_t>(((value >> (7 * i)) & 0x7F) | (i > 0 ? 0x80 : 0)));
  }
  return out;
}

StreamBuilder& StreamBuilder::here(const std::string& name) {
  positions_[name] = size();
  return *this;
}

StreamBuilder& StreamBuilder::note(uint8_t note, uint8_t velocity, uint32_t length) {
  raw({note, velocity});
  return raw(varLen(length));
}

StreamBuilder& StreamBuilder::wait(uint32_t ticks) {
  raw({0x80});
  return raw(varLen(ticks));
}

StreamBuilder& StreamBuilder::openTrack(uint8_t slot, const std::string& target) {
  raw({0x88, slot});
  references_.emplace_back(size(), target);
  return raw({0, 0, 0});
}

StreamBuilder& StreamBuilder::jump(const std::string& target) { return reference(0x89, target); }
StreamBuilder& StreamBuilder::call(const std::string& target) { return reference(0x8A, target); }

StreamBuilder& StreamBuilder::reference(uint8_t command, const std::string& target) {
  raw({command});
  references_.emplace_back(size(), target);
  return raw({0, 0, 0});
}

StreamBuilder& StreamBuilder::raw(const std::vector<uint8_t>& bytes) {
  bytes_.insert(bytes_.end(), bytes.begin(), bytes.end());
  return *this;
}

std::vector<uint8_t> StreamBuilder::build() const {
  std::vector<uint8_t> out = bytes_;
  for (const auto& [at, name] : references_) {
    const auto it = positions_.find(name);
    if (it == positions_.end()) throw std::invalid_argument("unknown stream position " + name);
    out[at] = static_cast<uint8_t>(it->second >> 16);
    out[at + 1] = static_cast<uint8_t>(it->second >> 8);
    out[at + 2] = static_cast<uint8_t>(it->second);
  }
  return out;
}

std::vector<uint8_t> buildRseq(const std::vector<uint8_t>& stream,
                               const std::vector<LabelRecord>& labels, bool labelBlock) {
  const bool withLabels = labelBlock || !labels.empty();
  std::vector<uint8_t> out;
  out.reserve(64 + stream.size());
  putTag(out, "RSEQ");
  put32(out, 0xFEFF0100);
  put32(out, 0);  // file size, patched below
  put16(out, 16);
  put16(out, withLabels ? 2 : 1);

  const size_t dataStart = out.size();
  putTag(out, "DATA");
  put32(out, 0);  // block size, patched below
  put32(out, 12);
  out.insert(out.end(), stream.begin(), stream.end());
  while (out.size() % 4 != 0) out.push_back(0);
  set32(out, dataStart + 4, static_cast<uint32_t>(out.size() - dataStart));

  if (withLabels) {
    const size_t lablStart = out.size();
    putTag(out, "LABL");
    put32(out, 0);
    put32(out, static_cast<uint32_t>(labels.size()));
    const size_t table = out.size();
    out.resize(out.size() + 4 * labels.size());
    for (size_t i = 0; i < labels.size(); ++i) {
      set32(out, table + 4 * i, static_cast<uint32_t>(out.size() - (lablStart + 8)));
      put32(out, labels[i].key);
      put32(out, static_cast<uint32_t>(labels[i].name.size()));
      out.insert(out.end(), labels[i].name.begin(), labels[i].name.end());
      while (out.size() % 4 != 0) out.push_back(0);
    }
    set32(out, lablStart + 4, static_cast<uint32_t>(out.size() - lablStart));
  }
  set32(out, 8, static_cast<uint32_t>(out.size()));
  return out;
}

}  // namespace tonvert::testing
