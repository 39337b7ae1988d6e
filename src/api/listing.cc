// tonvert::listing: the DATA block's command stream as text, read and named
// by the decoder's command table (command_table.h).
#include <algorithm>
#include <bit>
#include <functional>
#include <new>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "api/info.h"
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

// Highest digit first, padded with zeros: 0x2C in 6 digits starts at shift 20 and gives 00002C.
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

// One bit per offset of the stream.
class OffsetSet {
 public:
  explicit OffsetSet(size_t size) : words_((size + 63) / 64) {}
  bool has(uint32_t at) const { return (words_[at / 64] >> (at % 64) & 1) != 0; }
  void add(uint32_t at) { words_[at / 64] |= uint64_t{1} << (at % 64); }
  void add(uint32_t from, uint32_t to) {
    for (uint32_t at = from; at < to; ++at) add(at);
  }
  // The first offset in the set from `at` on, or `end` if none is below it;
  // `end` is at most the size.
  uint32_t next(uint32_t at, uint32_t end) const {
    if (at >= end) return end;
    size_t word = at / 64;
    const size_t last = (end - 1) / 64;
    uint64_t bits = words_[word] & (~uint64_t{0} << (at % 64));
    while (bits == 0) {
      if (word == last) return end;
      bits = words_[++word];
    }
    return std::min<uint32_t>(end, static_cast<uint32_t>(64 * word + std::countr_zero(bits)));
  }

 private:
  std::vector<uint64_t> words_;
};

// A command reached, or bytes cut short at the end of the stream.
struct Entry {
  uint32_t offset;
  uint32_t size;
  std::string words;  // empty: the bytes are data
  // Never empty when `words` is: listing() prints the front comment of such an entry unchecked.
  std::vector<std::string> comments;
};

// Which offsets the stream's commands reach, lowest offset first: the
// entries, and the offsets entered inside a listed one. Only bits per offset
// are kept, so a listing's memory stays in proportion to the stream; an
// entry's words are made again as it is written.
class Lister {
 public:
  explicit Lister(std::span<const uint8_t> stream)
      : stream_(stream),
        reachedOnce_(stream.size()),
        starts_(stream.size()),
        listed_(stream.size()),
        entered_(stream.size()) {
    if (!stream_.empty()) reach(0);
    while (!reached_.empty()) {
      std::pop_heap(reached_.begin(), reached_.end(), std::greater<>());
      const uint32_t offset = reached_.back();
      reached_.pop_back();
      if (listed_.has(offset)) {
        if (!starts_.has(offset)) entered_.add(offset);
        continue;
      }
      const Entry entry = read(offset, true);
      starts_.add(offset);
      listed_.add(offset, offset + entry.size);
    }
  }

  // The entry at the first start from `at` on, or none past the stream.
  std::optional<Entry> entryFrom(uint32_t at) {
    const auto size = static_cast<uint32_t>(stream_.size());
    const uint32_t offset = starts_.next(at, size);
    if (offset == size) return std::nullopt;
    Entry entry = read(offset, false);
    const uint32_t end = offset + entry.size;
    for (uint32_t inside = entered_.next(offset + 1, end); inside < end;
         inside = entered_.next(inside + 1, end)) {
      entry.comments.push_back(address(inside, "; also entered at "));
    }
    return entry;
  }

 private:
  void reach(uint32_t at) {
    if (reachedOnce_.has(at)) return;
    reachedOnce_.add(at);
    reached_.push_back(at);
    std::push_heap(reached_.begin(), reached_.end(), std::greater<>());
  }

  // The entry at `offset`; reaching what it leads to while the stream is
  // searched.
  Entry read(uint32_t offset, bool searching) {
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
    const auto next = [&](uint32_t at) {
      if (searching) reach(at);
    };
    if (!searching) entry.words = c.name;
    std::string& words = entry.words;
    const auto number = [&](int64_t value) {
      if (searching) return;
      words += ' ';
      words += std::to_string(value);
    };
    const auto target = [&](uint32_t at) {
      if (at < stream_.size()) {
        next(at);
      } else if (!searching) {
        entry.comments.push_back(address(at, "; target ", " outside the stream"));
      }
      if (!searching) words += address(at, " ");
    };
    switch (c.shape) {
      case Shape::kNone:
        break;
      case Shape::kNote:
        number(command);
        if (!searching) words += " vel";
        number(operands.byte);
        if (!searching) words += " len";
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
      next(static_cast<uint32_t>(in.position()));
    }
    return entry;
  }

  std::span<const uint8_t> stream_;
  std::vector<uint32_t> reached_;  // a heap, lowest offset on top
  OffsetSet reachedOnce_;          // each offset is searched from once
  OffsetSet starts_;               // where an entry starts
  OffsetSet listed_;               // the bytes of the entries
  OffsetSet entered_;              // offsets reached inside an entry
};

// The listing's lines, the stream's bytes and labels between its commands.
class Listing {
 public:
  Listing(const Container& container, std::span<const uint8_t> stream, const TextSink& out)
      : out_(out),
        file_(container.file),
        stream_(stream),
        labels_(container.labels),
        label_(labels_.firstFrom(0)),
        shown_(labels_.shownWithin(labelOutputLimit(file_.size()))) {}

  // `head`, then the entries and the bytes and labels between them, written
  // to `out` as they are made.
  void write(std::string head, Lister& lister) && {
    text_ = std::move(head);
    uint32_t at = 0;
    for (uint32_t from = 0; std::optional<Entry> found = lister.entryFrom(from);) {
      const Entry& entry = *found;
      from = entry.offset + 1;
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
      while (label_ < shown_ && labels_[label_].key < at) labelLine("; label ", " inside");
      if (text_.size() >= kWritten) {
        out_(text_);
        text_.clear();
      }
    }
    data(at, static_cast<uint32_t>(stream_.size()));
    while (label_ < shown_) {
      labelLine("; label ", address(labels_[label_].key, " at ", " outside the stream"));
    }
    if (shown_ < labels_.size()) {
      text_ += "; " + std::to_string(labels_.size() - shown_) + " labels not shown\n";
    }
    out_(text_);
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
    // A name is written a piece at a time: names may be as long as the file.
    forEachPiece(labels_.name(label_, file_), [this](std::string_view piece) {
      text_ += escaped(piece);
      if (text_.size() >= kWritten) {
        out_(text_);
        text_.clear();
      }
    });
    text_ += suffix;
    text_ += "\n";
    ++label_;
  }
  void labelsAt(uint32_t at) {
    while (label_ < shown_ && labels_[label_].key == at) labelLine("label ", "");
  }
  // The bytes from `at` to `to` as data, split at labels and every 16 bytes.
  void data(uint32_t at, uint32_t to) {
    while (at < to) {
      labelsAt(at);
      uint32_t next = std::min<uint32_t>(to, at + 16);
      if (label_ < shown_ && labels_[label_].key < next) next = labels_[label_].key;
      line(at, next - at, ".byte");
      at = next;
    }
  }

  // Text gathered past this goes out.
  static constexpr size_t kWritten = size_t{1} << 16;

  const TextSink& out_;
  std::string text_;
  std::span<const uint8_t> file_;
  std::span<const uint8_t> stream_;
  const LabelTable& labels_;
  size_t label_;
  size_t shown_;  // the labels shown: the first in key order
};

}  // namespace

void writeListing(std::span<const uint8_t> rseq, const TextSink& out) {
  RefusalReporter reporter;
  const Container container = readContainer(rseq, reporter);
  if (!container.decodable) return out("; " + reporter.refusal);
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
  Lister lister(stream);
  Listing(container, stream, out).write(std::move(head), lister);
}

std::string listing(std::span<const uint8_t> rseq) {
  try {
    std::string text;
    writeListing(rseq, [&text](std::string_view part) { text += part; });
    return text;
  } catch (const std::bad_alloc&) {
  } catch (const std::length_error&) {
  }
  // As the program says it, once what the listing held is given back.
  return "; Not enough memory\n";
}

}  // namespace tonvert
