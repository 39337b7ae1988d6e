// tonvert::listing: the DATA block's command stream as text, read and named
// by the decoder's command table (command_table.h).
#include <algorithm>
#include <functional>
#include <queue>
#include <string>
#include <vector>

#include "common/byte_cursor.h"
#include "common/text.h"
#include "decoder/command_table.h"
#include "rseq/container.h"
#include "tonvert/tonvert.h"

namespace tonvert {
namespace {

// Keeps the first line printed: why a file is refused.
class RefusalReporter : public Reporter {
 public:
  void print(Event, std::string_view text) override {
    if (refusal.empty()) refusal = text;
  }
  void log(std::string_view) override {}
  std::string refusal;
};

void appendHex(std::string& out, uint64_t value, int digits) {
  for (int shift = 4 * (digits - 1); shift >= 0; shift -= 4) {
    out.push_back("0123456789ABCDEF"[(value >> shift) & 0xF]);
  }
}

// `before`, the offset as 0x and six hex digits, `after`.
std::string address(uint32_t offset, std::string_view before = "", std::string_view after = "") {
  std::string text(before);
  text += "0x";
  appendHex(text, offset, 6);
  text += after;
  return text;
}

// A command reached, or bytes cut short at the end of the stream.
struct Entry {
  uint32_t offset;
  uint32_t size;
  std::string words;  // empty: the bytes are data
  std::vector<std::string> comments;
};

class Lister {
 public:
  static constexpr uint32_t kNone = UINT32_MAX;

  explicit Lister(std::span<const uint8_t> stream) : stream_(stream) {}

  // In offset order. A byte belongs to one entry: an entry met inside one
  // listed already is a comment of that one.
  std::vector<Entry> entries() {
    std::priority_queue<uint32_t, std::vector<uint32_t>, std::greater<>> reached;
    if (!stream_.empty()) reached.push(0);
    std::vector<Entry> listed;
    std::vector<uint32_t> owner(stream_.size(), kNone);  // the entry holding each byte
    while (!reached.empty()) {
      const uint32_t offset = reached.top();
      reached.pop();
      if (owner[offset] != kNone) {
        Entry& holder = listed[owner[offset]];
        if (offset != holder.offset) {
          holder.comments.push_back(address(offset, "; also entered at "));
        }
        continue;
      }
      listed.push_back(read(offset, reached));
      const Entry& entry = listed.back();
      std::fill_n(owner.begin() + entry.offset, entry.size, listed.size() - 1);
    }
    std::sort(listed.begin(), listed.end(),
              [](const Entry& a, const Entry& b) { return a.offset < b.offset; });
    return listed;
  }

 private:
  Entry read(uint32_t offset, auto& reached) {
    const uint8_t command = stream_[offset];
    ByteCursor in(stream_, offset + 1);
    const Command& c = kCommands[command];
    Operands operands;
    if (!readOperands(command, in, operands)) {
      return {offset,
              static_cast<uint32_t>(stream_.size() - offset),
              "",
              {"; command cut short by the end of the stream"}};
    }
    Entry entry{offset, static_cast<uint32_t>(in.position() - offset), "", {}};
    std::string& words = entry.words;
    words = c.name;
    const auto number = [&words](int64_t value) {
      words += ' ';
      words += std::to_string(value);
    };
    const auto target = [&](uint32_t at) {
      words += address(at, " ");
      if (at < stream_.size()) {
        reached.push(at);
      } else {
        entry.comments.push_back(address(at, "; target ", " outside the stream"));
      }
    };
    switch (c.shape) {
      case Shape::kNone:
        break;
      case Shape::kNote:
        number(command);
        words += " vel";
        number(operands.byte);
        words += " len";
        number(operands.value);
        break;
      case Shape::kNumber:
      case Shape::kWord:
        number(operands.value);
        break;
      case Shape::kByte:
        number(c.action == Action::kPitchBend ? static_cast<int8_t>(operands.byte) : operands.byte);
        break;
      case Shape::kProgram:
        number(operands.byte & 0x7F);
        break;
      case Shape::kAddress:
        target(operands.value);
        break;
      case Shape::kSlotAddress:
        number(operands.byte);
        target(operands.value);
        break;
    }
    if (c.action != Action::kEnd && in.position() < stream_.size()) {
      reached.push(static_cast<uint32_t>(in.position()));
    }
    return entry;
  }

  std::span<const uint8_t> stream_;
};

// The listing's lines, the stream's bytes and labels between its commands.
class Listing {
 public:
  Listing(const Container& container, std::span<const uint8_t> stream)
      : file_(container.file),
        stream_(stream),
        labels_(container.labels),
        label_(labels_.firstFrom(0)),
        nameBudget_(labelTextLimit(file_.size())) {}

  // `head`, then the entries and the bytes and labels between them.
  std::string take(std::string head, const std::vector<Entry>& entries) && {
    text_ = std::move(head);
    uint32_t at = 0;
    for (const Entry& entry : entries) {
      data(at, entry.offset);
      at = entry.offset + entry.size;
      if (entry.words.empty()) {
        data(entry.offset, at);
      } else {
        labelsAt(entry.offset);
        line(entry.offset, entry.size, entry.words);
      }
      for (const std::string& comment : entry.comments) {
        text_ += comment;
        text_ += "\n";
      }
      while (label_ < labels_.size() && labels_[label_].key < at) labelLine("; label ", " inside");
    }
    data(at, static_cast<uint32_t>(stream_.size()));
    while (label_ < labels_.size()) {
      labelLine("; label ", address(labels_[label_].key, " at ", " outside the stream"));
    }
    return std::move(text_);
  }

 private:
  void line(uint32_t at, uint32_t size, std::string_view words) {
    appendHex(text_, at, 6);
    text_ += " ";
    for (uint32_t i = 0; i < size; ++i) {
      text_ += " ";
      appendHex(text_, stream_[at + i], 2);
    }
    text_ += "  ";
    text_ += words;
    text_ += "\n";
  }
  void labelLine(std::string_view prefix, std::string_view suffix) {
    text_ += prefix;
    text_ += escaped(labels_.name(label_, file_, nameBudget_));
    text_ += suffix;
    text_ += "\n";
    ++label_;
  }
  void labelsAt(uint32_t at) {
    while (label_ < labels_.size() && labels_[label_].key == at) labelLine("label ", "");
  }
  // The bytes from `at` to `to` as data, split at labels and every 16 bytes.
  void data(uint32_t at, uint32_t to) {
    while (at < to) {
      labelsAt(at);
      uint32_t next = std::min<uint32_t>(to, at + 16);
      if (label_ < labels_.size() && labels_[label_].key < next) next = labels_[label_].key;
      line(at, next - at, ".byte");
      at = next;
    }
  }

  std::string text_;
  std::span<const uint8_t> file_;
  std::span<const uint8_t> stream_;
  const LabelTable& labels_;
  size_t label_;
  uint64_t nameBudget_;
};

}  // namespace

std::string listing(std::span<const uint8_t> rseq) {
  RefusalReporter reporter;
  const Container container = readContainer(rseq, reporter);
  if (!container.decodable) return "; " + reporter.refusal;
  // The stream runs to the end of the last DATA block, which gave its base.
  const Block& dataBlock = *std::find_if(container.blocks.rbegin(), container.blocks.rend(),
                                         [](const Block& block) { return block.tag == kDataId; });
  const uint64_t end = std::min<uint64_t>(dataBlock.offset + dataBlock.size, rseq.size());
  const uint32_t base = container.sequenceBase;
  const std::span<const uint8_t> stream =
      base < end ? rseq.subspan(base, end - base) : std::span<const uint8_t>();
  std::string head = address(base, "; stream at file offset ", ", ");
  head += std::to_string(stream.size());
  head += " bytes\n";
  return Listing(container, stream).take(std::move(head), Lister(stream).entries());
}

}  // namespace tonvert
