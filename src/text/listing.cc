// tonvert::listing: the whole file as text (doc/text-form.md), which
// tonvert::assemble reads back into the same bytes: directives for the
// header, the blocks and the label table, the DATA block's command stream
// read and named by the decoder's command table, and every other byte as
// data, each byte of the file once.
#include <algorithm>
#include <bit>
#include <functional>
#include <new>
#include <optional>
#include <stdexcept>
#include <string>
#include <unordered_set>
#include <vector>

#include "api/info.h"
#include "common/byte_cursor.h"
#include "common/text.h"
#include "decoder/command_table.h"
#include "rseq/container.h"
#include "text/text_form.h"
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

// `before`, the offset as 0x and six hex digits or more, `after`.
std::string address(uint64_t offset, std::string_view before = "", std::string_view after = "") {
  std::string text(before);
  text += "0x";
  appendOffset(text, offset);
  text += after;
  return text;
}

uint32_t bigEndian(std::span<const uint8_t> bytes, uint64_t at, int width) {
  uint32_t value = 0;
  for (int i = 0; i < width; ++i) value = (value << 8) | bytes[at + i];
  return value;
}

constexpr uint64_t roundUp4(uint64_t at) { return (at + 3) / 4 * 4; }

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

// A command reached, or bytes listed as data where one is cut short by the
// end of the stream or would run into a command listed before it.
struct Entry {
  uint32_t offset;
  uint32_t size;
  std::string words;  // empty: the bytes are data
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
        entered_(stream.size()),
        inside_(stream.size()) {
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
      if (entry.comments.empty()) inside_.add(offset + 1, offset + entry.size);  // a command
    }
  }

  // The entry at the first start from `at` on, or none past the stream.
  std::optional<Entry> entryFrom(uint32_t at) {
    const auto size = static_cast<uint32_t>(stream_.size());
    const uint32_t offset = starts_.next(at, size);
    if (offset == size) return std::nullopt;
    Entry entry = read(offset, false);
    if (entry.words.empty()) return entry;
    const uint32_t end = offset + entry.size;
    for (uint32_t inside = entered_.next(offset + 1, end); inside < end;
         inside = entered_.next(inside + 1, end)) {
      entry.comments.push_back(address(inside, "; also entered at "));
    }
    return entry;
  }
  // Whether `at` lies inside a listed command, after its first byte.
  bool insideCommand(uint32_t at) const { return inside_.has(at); }
  // The first offset reached from `at` on, below `end`.
  uint32_t nextReached(uint32_t at, uint32_t end) const { return reachedOnce_.next(at, end); }

 private:
  void reach(uint32_t at) {
    if (reachedOnce_.has(at)) return;
    reachedOnce_.add(at);
    reached_.push_back(at);
    std::push_heap(reached_.begin(), reached_.end(), std::greater<>());
  }

  // The entry at `offset`; reaching what it leads to while the stream is
  // searched. Listed entries never share a byte: one that would run into an
  // entry listed before it is data up to that entry.
  Entry read(uint32_t offset, bool searching) {
    const uint8_t command = stream_[offset];
    ByteCursor in(stream_, offset + 1);
    const Command& c = kCommands[command];
    Operands operands;
    const bool whole = readOperands(command, in, operands);
    const auto size = static_cast<uint32_t>((whole ? in.position() : stream_.size()) - offset);
    const uint32_t end = offset + size;
    const uint32_t into = searching ? listed_.next(offset, end) : starts_.next(offset + 1, end);
    if (into < end) return {offset, into - offset, "", {address(into, "; runs into ")}};
    if (!whole) return {offset, size, "", {"; command cut short by the end of the stream"}};
    Entry entry{offset, size, "", {}};
    if (searching) {
      if (c.shape == Shape::kAddress || c.shape == Shape::kSlotAddress) {
        if (operands.value < stream_.size()) reach(operands.value);
      }
      if (c.action != Action::kEnd && end < stream_.size()) reach(end);
      return entry;
    }
    std::string& words = entry.words;
    words = c.name;
    const auto number = [&words](int64_t value) {
      words += ' ';
      words += std::to_string(value);
    };
    const auto hex = [&words](uint32_t value, int digits) {
      words += " 0x";
      appendHex(words, value, digits);
    };
    const auto target = [&](uint32_t at) {
      if (at >= stream_.size()) {
        entry.comments.push_back(address(at, "; target ", " outside the stream"));
      }
      words += address(at, " ");
    };
    switch (selectorOf(command)) {
      case Selector::kNone:
        break;
      case Selector::kByte:
        if (c.action == Action::kNoteOn) {
          number(command);
        } else {
          hex(command, 2);
        }
        break;
      case Selector::kLow7:
        hex(command & 0x7F, 2);
        break;
    }
    switch (c.shape) {
      case Shape::kNone:
        break;
      case Shape::kNote:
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
        // The whole operand, its bytes as one number: how many it took shows.
        if (size == 2) {
          number(stream_[offset + 1]);
        } else {
          hex(bigEndian(stream_, offset + 1, static_cast<int>(size - 1)), 2 * (size - 1));
        }
        break;
      case Shape::kAddress:
        target(operands.value);
        break;
      case Shape::kSlotAddress:
        number(operands.byte);
        target(operands.value);
        break;
    }
    return entry;
  }

  std::span<const uint8_t> stream_;
  std::vector<uint32_t> reached_;  // a heap, lowest offset on top
  OffsetSet reachedOnce_;          // each offset is searched from once
  OffsetSet starts_;               // where an entry starts
  OffsetSet listed_;               // the bytes of the entries
  OffsetSet entered_;              // offsets reached inside an entry
  OffsetSet inside_;               // the bytes of listed commands after their first
};

// The listing's lines in file order, written to `out` as they are made.
class Listing {
 public:
  Listing(const Container& container, const TextSink& out)
      : out_(out),
        file_(container.file),
        blocks_(container.blocks),
        labels_(container.labels),
        shown_(labels_.shownWithin(labelOutputLimit(file_.size()))) {
    // The stream runs to the end of the last DATA block, which gave its base.
    for (size_t i = 0; i < blocks_.size(); ++i) {
      if (blocks_[i].tag == kDataId) dataBlock_ = i;
    }
    const Block& data = blocks_[dataBlock_];
    streamEnd_ = std::min<uint64_t>(data.offset + data.size, file_.size());
    base_ = container.sequenceBase;
    if (base_ < streamEnd_) stream_ = file_.subspan(base_, streamEnd_ - base_);
    // A block's head is a directive of its own when it lies after the head
    // before it; what a block holds never reaches past the next one's place.
    // The stream is listed where it lies after the last such head, whether
    // its own block's head is one or lies in the bytes before.
    uint64_t at = 16;
    for (size_t i = 0; i < blocks_.size(); ++i) {
      if (blocks_[i].offset >= at) {
        at = blocks_[i].offset + (blocks_[i].tag == kDataId || blocks_[i].tag == kLablId ? 12 : 8);
      }
      if (i == dataBlock_) streamListed_ = base_ >= at && base_ <= streamEnd_;
    }
  }

  void write() && {
    Lister lister(stream_);
    lister_ = &lister;
    settleLabelLines();
    text_ += ".rseq size=";
    field(bigEndian(file_, 8, 4), file_.size());
    text_ += " header=";
    field(bigEndian(file_, 12, 2), blocks_.front().offset);
    text_ += " blocks=";
    field(bigEndian(file_, 14, 2), blocks_.size());
    text_ += "\n";
    at_ = 16;
    for (size_t i = 0; i < blocks_.size(); ++i) {
      const Block& block = blocks_[i];
      const uint64_t next = i + 1 < blocks_.size() ? blocks_[i + 1].offset : file_.size();
      if (block.offset < at_) {
        size_t times = 1;
        while (i + times < blocks_.size() && blocks_[i + times].offset == block.offset &&
               blocks_[i + times].tag == block.tag && blocks_[i + times].size == block.size) {
          ++times;
        }
        described(block, times);
        if (i <= dataBlock_ && dataBlock_ < i + times && streamListed_) stream();
        i += times - 1;
        continue;
      }
      data(at_, block.offset);
      text_ += ".block ";
      tag(block.tag);
      text_ += " size=";
      field(block.size, next - block.offset);
      const uint64_t spanEnd = std::min<uint64_t>(std::max(next, block.offset), file_.size());
      if (block.tag == kDataId) {
        dataBlock(i, block);
      } else if (block.tag == kLablId) {
        lablBlock(block, spanEnd);
      } else {
        text_ += "\n";
        at_ = block.offset + 8;
      }
    }
    data(at_, file_.size());
    if (shown_ < labels_.size()) {
      text_ += "; " + std::to_string(labels_.size() - shown_) + " labels not shown\n";
    }
    out_(text_);
  }

 private:
  void flush() {
    if (text_.size() >= kWritten) {
      out_(text_);
      text_.clear();
    }
  }
  // A field's value, `auto` where the layout gives it.
  void field(uint64_t value, uint64_t layout) {
    text_ += value == layout ? "auto" : std::to_string(value);
  }
  void tag(uint32_t id) {
    const char bytes[4] = {static_cast<char>(id), static_cast<char>(id >> 8),
                           static_cast<char>(id >> 16), static_cast<char>(id >> 24)};
    appendName(text_, std::string_view(bytes, 4), false);
  }
  void described(const Block& block, size_t times) {
    text_ += ".block ";
    tag(block.tag);
    text_ += address(block.offset, " at=");
    text_ += " size=" + std::to_string(block.size);
    if (times > 1) text_ += " times=" + std::to_string(times);
    text_ += "  ; its head lies in the bytes above\n";
    flush();
  }
  // File bytes from `from` to `to` outside the stream.
  void data(uint64_t from, uint64_t to) {
    for (uint64_t at = from; at < to; at += 16) {
      text_ += ".byte";
      for (uint64_t i = at; i < std::min(to, at + 16); ++i) {
        text_ += " 0x";
        appendHex(text_, file_[i], 2);
      }
      text_ += "\n";
      flush();
    }
    at_ = std::max(at_, to);
  }
  // `.align 4` where the bytes from at_ to the next multiple of four are
  // zeros below `end`.
  void align(uint64_t end) {
    const uint64_t to = roundUp4(at_);
    if (to > end) return;
    for (uint64_t i = at_; i < to; ++i) {
      if (file_[i] != 0) return;
    }
    text_ += ".align 4\n";
    at_ = to;
  }

  void dataBlock(size_t index, const Block& block) {
    const uint32_t offset = bigEndian(file_, block.offset + 8, 4);
    const bool structured = index == dataBlock_ && streamListed_;
    text_ += " offset=";
    text_ += structured ? "auto" : std::to_string(offset);
    text_ += "\n";
    at_ = block.offset + 12;
    if (!structured) {
      if (index == dataBlock_ && !stream_.empty()) {
        text_ += address(base_, "; the command stream at file offset ",
                         " overlaps the bytes around it: listed as data\n");
      }
      return;
    }
    stream();
  }
  void stream() {
    data(at_, base_);
    text_ += address(base_, ".stream  ; at file offset ", ", ");
    text_ += std::to_string(stream_.size()) + " bytes\n";
    streamLines();
    text_ += ".end_stream\n";
    at_ = streamEnd_;
  }

  // The table when it lies in the block's span, then each record it leads
  // to that lies after the table and after the record before it.
  void lablBlock(const Block& block, uint64_t spanEnd) {
    const uint32_t count = bigEndian(file_, block.offset + 8, 4);
    const uint64_t tableEnd = block.offset + 12 + uint64_t{4} * count;
    const bool table = tableEnd <= spanEnd;
    text_ += " count=";
    text_ += table ? "auto" : std::to_string(count);
    text_ += "\n";
    at_ = block.offset + 12;
    if (!table) return;
    std::vector<uint32_t> records;
    uint64_t cursor = tableEnd;
    for (uint32_t i = 0; i < count; ++i) {
      const uint32_t entry = bigEndian(file_, block.offset + 12 + 4 * uint64_t{i}, 4);
      const uint32_t record = entry + static_cast<uint32_t>(block.offset + 8);  // wraps
      bool kept = record >= cursor && record + uint64_t{8} <= spanEnd;
      if (kept) {
        const uint64_t end = record + uint64_t{8} + bigEndian(file_, record + 4, 4);
        kept = end <= spanEnd;
        if (kept) {
          records.push_back(record);
          cursor = end;
        }
      }
      text_ += kept ? ".entry auto\n" : address(entry, ".entry ", "\n");
      flush();
    }
    at_ = tableEnd;
    for (size_t r = 0; r < records.size(); ++r) {
      const uint32_t record = records[r];
      data(at_, record);
      const uint32_t key = bigEndian(file_, record, 4);
      const uint32_t length = bigEndian(file_, record + 4, 4);
      text_ += ".record ";
      text_ += keyIsLabelLine(key, record + 8, length) ? "auto" : address(key);
      text_ += " ";
      recordName(file_.subspan(record + 8, length));
      text_ += "\n";
      at_ = record + uint64_t{8} + length;
      align(r + 1 < records.size() ? records[r + 1] : spanEnd);
    }
  }
  void recordName(std::span<const uint8_t> bytes) {
    const std::string_view name(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    if (name.empty()) appendName(text_, name, true);
    bool first = true;
    forEachPiece(name, [&](std::string_view piece) {
      appendName(text_, piece, first);
      first = false;
      flush();
    });
  }

  // Which of the labels shown get a `label` line: those at a line's start
  // in the stream whose name no earlier one has (a name defined twice would
  // not assemble).
  void settleLabelLines() {
    labelLine_.assign(shown_, false);
    std::unordered_set<std::string_view> names;
    for (size_t i = 0; i < shown_ && streamListed_; ++i) {
      if (labels_[i].key >= stream_.size() || lister_->insideCommand(labels_[i].key)) continue;
      labelLine_[i] = names.insert(labels_.name(i, file_)).second;
    }
  }
  bool keyIsLabelLine(uint32_t key, uint32_t name, uint32_t length) const {
    const size_t i = labels_.firstFrom(key);
    return i < shown_ && labels_[i].key == key && labelLine_[i] && labels_[i].name == name &&
           labels_[i].nameLength == length;
  }

  // The entries and the bytes and labels between them.
  void streamLines() {
    label_ = 0;
    uint32_t at = 0;
    for (uint32_t from = 0; std::optional<Entry> found = lister_->entryFrom(from);) {
      const Entry& entry = *found;
      from = entry.offset + 1;
      streamData(at, entry.offset);
      at = entry.offset + entry.size;
      if (entry.words.empty()) {
        streamData(entry.offset, at);
      } else {
        labelsAt(entry.offset);
        line(entry.offset, entry.size, entry.words);
      }
      for (const std::string& comment : entry.comments) {
        text_ += comment;
        text_ += "\n";
      }
      while (label_ < shown_ && labels_[label_].key < at) labelLine("; label ", " inside");
      flush();
    }
    const auto size = static_cast<uint32_t>(stream_.size());
    // Zeros to the next multiple of four at the end are padding: kept as
    // such when an edit moves them.
    bool padding = roundUp4(base_ + at) == base_ + uint64_t{size} &&
                   lister_->nextReached(at, size) == size &&
                   (label_ == shown_ || labels_[label_].key >= size);
    for (uint32_t i = at; i < size && padding; ++i) padding = stream_[i] == 0;
    if (padding) {
      text_ += ".align 4\n";
    } else {
      streamData(at, size);
    }
    while (label_ < shown_) {
      labelLine("; label ", address(labels_[label_].key, " at ", " outside the stream"));
    }
  }
  void line(uint32_t at, uint32_t size, std::string_view words) {
    appendOffset(text_, at);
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
    const std::string_view name = labels_.name(label_, file_);
    if (name.empty()) appendName(text_, name, true);
    bool first = true;
    forEachPiece(name, [this, &first](std::string_view piece) {
      appendName(text_, piece, first);
      first = false;
      flush();
    });
    text_ += suffix;
    text_ += "\n";
    ++label_;
  }
  void labelsAt(uint32_t at) {
    while (label_ < shown_ && labels_[label_].key == at) {
      labelLine(labelLine_[label_] ? "label " : "; label ",
                labelLine_[label_] ? "" : " (a name given before)");
    }
  }
  // The stream's bytes from `at` to `to` as data, split every 16 bytes, at
  // labels and where the stream is entered.
  void streamData(uint32_t at, uint32_t to) {
    while (at < to) {
      labelsAt(at);
      uint32_t next = std::min<uint32_t>(to, at + 16);
      if (label_ < shown_ && labels_[label_].key < next) next = labels_[label_].key;
      next = lister_->nextReached(at + 1, next);
      line(at, next - at, ".byte");
      at = next;
    }
  }

  // Text gathered past this goes out.
  static constexpr size_t kWritten = size_t{1} << 16;

  const TextSink& out_;
  std::string text_;
  std::span<const uint8_t> file_;
  const std::vector<Block>& blocks_;
  const LabelTable& labels_;
  size_t shown_;  // the labels shown: the first in key order
  size_t dataBlock_ = 0;
  uint64_t streamEnd_ = 0;
  uint32_t base_ = 0;
  std::span<const uint8_t> stream_;
  Lister* lister_ = nullptr;
  bool streamListed_ = false;    // the stream is listed as commands, at its place
  std::vector<bool> labelLine_;  // of the labels shown
  size_t label_ = 0;             // the next label to write in the stream
  uint64_t at_ = 0;              // the file offset the text has reached
};

}  // namespace

void writeListing(std::span<const uint8_t> rseq, const TextSink& out) {
  RefusalReporter reporter;
  const Container container = readContainer(rseq, reporter);
  if (!container.decodable) return out("; " + reporter.refusal);
  Listing(container, out).write();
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
