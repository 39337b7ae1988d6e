// tonvert::assemble: the text form (doc/text-form.md) back into an RSEQ
// file. A text that begins with `.rseq` holds the whole file, its bytes in
// file order; any other text is a command stream laid out by rseq/writer.h.
// Command names, operand shapes and encodings come from the decoder's
// command table. Two passes over the lines: the first places every line
// (sizes, labels, blocks, where each offset column went), the second writes
// the bytes with every `auto` field, label and target resolved.
#include <algorithm>
#include <array>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "common/byte_cursor.h"
#include "decoder/command_table.h"
#include "rseq/container.h"
#include "rseq/writer.h"
#include "text/text_form.h"
#include "tonvert/tonvert.h"

namespace tonvert {
namespace {

constexpr uint64_t kStandardStreamPlace = 16 + 12;  // rseq/writer.h's layout
constexpr size_t kDiagnosticsShown = 100;

constexpr bool isHex(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}
constexpr int hexValue(char c) { return c <= '9' ? c - '0' : (c | 0x20) - 'a' + 10; }

// No command name reads as an offset column.
static_assert([] {
  for (const Command& c : kCommands) {
    bool hex = true;
    for (const char* p = c.name; *p != '\0'; ++p) hex = hex && isHex(*p);
    if (hex) return false;
  }
  return true;
}());

// The command bytes of each name in the table, found by a hash of a few of
// the name's bytes: a lookup on every line of a listing.
class CommandNames {
 public:
  CommandNames() {
    for (int command = 0; command < 256; ++command) {
      Slot& slot = slots_[indexOf(kCommands[command].name)];
      slot.name = kCommands[command].name;
      slot.commands.push_back(static_cast<uint8_t>(command));
    }
  }
  // The bytes of `name`, none when no command has it.
  const std::vector<uint8_t>* operator[](std::string_view name) const {
    const Slot& slot = slots_[indexOf(name)];
    return slot.name.empty() ? nullptr : &slot.commands;
  }

 private:
  struct Slot {
    std::string_view name;
    std::vector<uint8_t> commands;
  };
  // The slot that holds `name` or where it would go; slot 0 stays empty
  // for the empty name.
  size_t indexOf(std::string_view name) const {
    if (name.empty()) return 0;
    const auto byte = [&name](size_t i) {
      return static_cast<size_t>(static_cast<uint8_t>(name[i]));
    };
    size_t at =
        (name.size() * 131 + byte(0) * 31 + byte(name.size() - 1) * 7 + byte(name.size() / 2)) %
            (kSlots - 1) +
        1;
    while (!slots_[at].name.empty() && slots_[at].name != name) at = at % (kSlots - 1) + 1;
    return at;
  }
  static constexpr size_t kSlots = 256;  // for 48 names
  std::array<Slot, kSlots> slots_{};
};

const CommandNames& commandNames() {
  static const CommandNames names;
  return names;
}

// The operands a shape's words give after the selector.
constexpr size_t operandCount(Shape shape) {
  switch (shape) {
    case Shape::kNone:
      return 0;
    case Shape::kNote:
    case Shape::kSlotAddress:
      return 2;
    default:
      return 1;
  }
}

struct Token {
  std::string_view text;
  uint32_t column;  // from 1
};

// A number: decimal or 0x hex, `-` before it for a negative one.
std::optional<int64_t> readNumber(std::string_view text) {
  bool minus = false;
  if (text.starts_with('-')) {
    minus = true;
    text.remove_prefix(1);
  }
  int base = 10;
  if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
    base = 16;
    text.remove_prefix(2);
  }
  if (text.empty() || text.size() > 16) return std::nullopt;
  int64_t value = 0;
  for (const char c : text) {
    if (base == 10 ? (c < '0' || c > '9') : !isHex(c)) return std::nullopt;
    value = value * base + hexValue(c);
  }
  return minus ? -value : value;
}

// `word` between backquotes, as messages name what the text says.
std::string quoted(std::string_view word) {
  std::string text(1, '`');
  text += word;
  text += '`';
  return text;
}

std::string hexText(uint64_t value) {
  std::string text = "0x";
  appendOffset(text, value);
  return text;
}

void putBigEndian(std::vector<uint8_t>& out, uint64_t value, int width) {
  for (int shift = 8 * (width - 1); shift >= 0; shift -= 8) {
    out.push_back(static_cast<uint8_t>(value >> shift));
  }
}

// A command's words read: its byte and operand values.
struct Words {
  uint8_t command = 0;
  uint8_t byte = 0;    // velocity, slot or one byte
  uint32_t value = 0;  // the number, word or program operand
  Token target{};      // kAddress, kSlotAddress
};

struct BlockPlace {
  uint64_t place;
  uint64_t times;
  uint32_t firstRecord = 0;  // into Assembler::records_
  uint32_t entries = 0;      // `.entry` lines (LABL)
};

// A line with an offset column: where it went.
struct Moved {
  uint32_t old;
  uint32_t now;
  uint32_t size;
};

class Assembler {
 public:
  Assembler(std::string_view text, std::string_view name) : text_(text), name_(name) {}

  Assembly run() && {
    place();
    const auto byOld = [](const Moved& a, const Moved& b) { return a.old < b.old; };
    if (!std::is_sorted(moved_.begin(), moved_.end(), byOld)) {
      std::stable_sort(moved_.begin(), moved_.end(), byOld);
    }
    lineStarts_.resize((streamSize_ + 63) / 64);
    for (const uint32_t at : starts_) lineStarts_[at / 64] |= uint64_t{1} << (at % 64);
    std::vector<uint32_t>().swap(starts_);
    total_ = pos_;
    readAgain();
    Assembly result;
    // Each pass keeps its first 100: the first 100 in line order are among them.
    std::stable_sort(diagnostics_.begin(), diagnostics_.end(),
                     [](const Diagnostic& a, const Diagnostic& b) {
                       return a.line != b.line ? a.line < b.line : a.column < b.column;
                     });
    for (Diagnostic& d : diagnostics_) {
      if (result.diagnostics.size() == kDiagnosticsShown) break;
      result.diagnostics.push_back(std::move(d.text));
    }
    const uint64_t rest = said_ - result.diagnostics.size();
    if (rest > 0) {
      result.diagnostics.push_back(std::string(name_) + ": " + std::to_string(rest) +
                                   " more errors and warnings not shown");
    }
    result.errors = errors_;
    if (errors_ > 0) return result;
    if (whole_) {
      result.rseq = std::move(out_);
      return result;
    }
    std::vector<NamedPlace> places;
    places.reserve(labelOrder_.size());
    for (const auto* label : labelOrder_) places.push_back({label->second, label->first});
    std::optional<std::vector<uint8_t>> file = writeStandardRseq(out_, places);
    if (!file) {
      ++result.errors;
      result.diagnostics.push_back(std::string(name_) + ": error: the file would pass 4 GiB");
      return result;
    }
    result.rseq = std::move(*file);
    return result;
  }

 private:
  // --- diagnostics ------------------------------------------------------
  void say(uint32_t column, bool error, std::string_view message) {
    if (error) ++errors_;
    ++said_;
    if (++saidInPass_ > kDiagnosticsShown) return;
    diagnostics_.push_back({line_, column,
                            std::string(name_) + ":" + std::to_string(line_) + ":" +
                                std::to_string(column) + (error ? ": error: " : ": warning: ") +
                                std::string(message)});
  }
  // Problems of the line itself are said in the first pass, those of what
  // it names in the second.
  void error(const Token& at, std::string_view message) {
    if (!emitting_) say(at.column, true, message);
  }
  void resolutionError(const Token& at, std::string_view message) {
    if (emitting_) say(at.column, true, message);
  }
  void resolutionWarning(const Token& at, std::string_view message) {
    if (emitting_) say(at.column, false, message);
  }

  // --- the passes -------------------------------------------------------
  // What a line needs to be read again in the second pass.
  struct State {
    uint64_t textAt;
    uint64_t length;
    uint64_t line;
    uint64_t pos;
    uint64_t streamPlace;
    size_t block;
    size_t blockIndex;
    size_t autoEntry;
    bool inStream;
    bool lablBlock;
  };
  State state(uint64_t textAt, uint64_t length) const {
    return {textAt, length,      line_,      pos_,      streamPlace_,
            block_, blockIndex_, autoEntry_, inStream_, lablBlock_};
  }

  // The first pass writes every line, a target or a field it cannot know
  // yet as zeros, and keeps the state before each such line.
  void place() {
    // A line start and a moved line per line at most: reserved, not doubled,
    // for as many lines as a listing's 8 bytes or more each can hold.
    const auto lines = static_cast<size_t>(std::count(text_.begin(), text_.end(), '\n')) + 1;
    starts_.reserve(std::min(lines, text_.size() / 8 + 1));
    moved_.reserve(std::min(lines, text_.size() / 8 + 1));
    for (size_t at = 0; at <= text_.size();) {
      size_t end = text_.find('\n', at);
      if (end == std::string_view::npos) end = text_.size();
      ++line_;
      deferred_ = deferredTarget_ = false;
      lineText(at, end - at);
      if (deferredTarget_) {
        targets_.push_back({static_cast<uint32_t>(at), static_cast<uint32_t>(end - at),
                            static_cast<uint32_t>(line_), static_cast<uint32_t>(before_.pos)});
      }
      if (deferred_) again_.push_back(before_);
      at = end + 1;
    }
    if (firstLine_) startStream(kStandardStreamPlace);  // an empty text: an empty stream
    if (inStream_) endStream();
  }
  // The second pass reads those lines again, in that state, and writes
  // over their zeros.
  void readAgain() {
    emitting_ = true;
    saidInPass_ = 0;
    // In line order, so that the first diagnostics kept are the first lines'.
    auto target = targets_.begin();
    for (auto again = again_.begin(); again != again_.end() || target != targets_.end();) {
      if (target != targets_.end() && (again == again_.end() || target->line < again->line)) {
        line_ = target->line;
        pos_ = target->pos;
        inStream_ = true;
        lineText(target->textAt, target->length);
        ++target;
        continue;
      }
      const State& s = *again++;
      line_ = s.line;
      pos_ = s.pos;
      streamPlace_ = s.streamPlace;
      block_ = s.block;
      blockIndex_ = s.blockIndex;
      autoEntry_ = s.autoEntry;
      inStream_ = s.inStream;
      lablBlock_ = s.lablBlock;
      lineText(s.textAt, s.length);
    }
  }

  void startStream(uint64_t place) {
    inStream_ = true;
    streamPlace_ = place;
    pos_ = place;
    outBase_ = place;
  }

  void lineText(uint64_t textAt, uint64_t length) {
    std::string_view line = text_.substr(textAt, length);
    const size_t comment = line.find(';');
    if (comment != std::string_view::npos) line = line.substr(0, comment);
    tokens_.clear();
    for (size_t at = 0; at < line.size();) {
      const auto blank = [](char c) {
        return c == ' ' || c == '\t' || c == '\r' || c == '\v' || c == '\f';
      };
      while (at < line.size() && blank(line[at])) ++at;
      const size_t start = at;
      while (at < line.size() && !blank(line[at])) ++at;
      if (at > start) {
        tokens_.push_back({line.substr(start, at - start), static_cast<uint32_t>(start + 1)});
      }
    }
    if (tokens_.empty()) return;
    if (firstLine_) {
      firstLine_ = false;
      whole_ = tokens_[0].text == ".rseq";
      if (!whole_) startStream(kStandardStreamPlace);
    }
    before_ = state(textAt, length);
    std::span<const Token> words(tokens_);
    std::optional<uint64_t> offset;
    bytes_.clear();
    if (std::all_of(words[0].text.begin(), words[0].text.end(), isHex)) {
      if (words[0].text.size() > 8) return error(words[0], "an offset column above 0xFFFFFFFF");
      offset = 0;
      for (const char c : words[0].text) *offset = *offset * 16 + hexValue(c);
      words = words.subspan(1);
      while (!words.empty() && words[0].text.size() == 2 && isHex(words[0].text[0]) &&
             isHex(words[0].text[1])) {
        bytes_.push_back(
            static_cast<uint8_t>(hexValue(words[0].text[0]) << 4 | hexValue(words[0].text[1])));
        words = words.subspan(1);
      }
      if (words.empty()) return error(tokens_[0], "bytes with no words after them");
    }
    const std::string_view head = words[0].text;
    if (offset && !inStream_) return error(tokens_[0], "an offset column outside the stream");
    if (head == ".byte" || head == ".align") return data(words, offset);
    if (head.starts_with('.')) return directive(words);
    if (!inStream_)
      return error(words[0], quoted(head) + " outside the stream: `.stream` starts it");
    if (head == "label") return label(words);
    command(words, offset);
  }

  // Where the line at `offset` in the listing it came from went.
  void moveColumn(std::optional<uint64_t> offset, uint64_t size) {
    if (!offset || emitting_ || !inStream_) return;
    moved_.push_back({static_cast<uint32_t>(*offset), streamOffset(), static_cast<uint32_t>(size)});
  }
  uint32_t streamOffset() const { return static_cast<uint32_t>(pos_ - streamPlace_); }
  void put(std::span<const uint8_t> bytes) {
    // Past 4 GiB no size or offset can be written: said once, nothing kept.
    if (tooLarge_ || pos_ + bytes.size() > UINT32_MAX) {
      if (!tooLarge_) say(1, true, "the file would pass 4 GiB");
      tooLarge_ = true;
      return;
    }
    if (emitting_) {
      std::copy(bytes.begin(), bytes.end(), out_.begin() + static_cast<ptrdiff_t>(pos_ - outBase_));
    } else {
      out_.insert(out_.end(), bytes.begin(), bytes.end());
    }
    pos_ += bytes.size();
  }

  // `.byte` with numbers or a bytes column; `.align N`.
  void data(std::span<const Token> words, std::optional<uint64_t> offset) {
    if (words[0].text == ".align") {
      if (words.size() != 2) return error(words[0], "`.align` takes 1 operand");
      const std::optional<int64_t> n = readNumber(words[1].text);
      if (!n || *n < 1 || *n > 16 || (*n & (*n - 1)) != 0) {
        return error(words[1], "`.align` takes 1, 2, 4, 8 or 16");
      }
      static constexpr std::array<uint8_t, 16> kZeros{};
      const uint64_t to = (pos_ + *n - 1) / *n * *n;
      if (inStream_ && !emitting_ && to > pos_) starts_.push_back(streamOffset());
      put(std::span(kZeros).first(to - pos_));
      return;
    }
    if (words.size() > 1) {
      bytes_.clear();
      for (const Token& token : words.subspan(1)) {
        const std::optional<int64_t> n = readNumber(token.text);
        if (!n || *n < 0 || *n > 255) return error(token, "a byte is 0 to 255");
        bytes_.push_back(static_cast<uint8_t>(*n));
      }
    } else if (bytes_.empty()) {
      return error(words[0], "`.byte` takes 1 byte or more");
    }
    if (inStream_ && !emitting_) starts_.push_back(streamOffset());
    moveColumn(offset, bytes_.size());
    put(bytes_);
  }

  void label(std::span<const Token> words) {
    if (words.size() != 2) return error(words[0], "`label` takes 1 name");
    const std::optional<std::string> name = readName(words[1].text);
    if (!name) return error(words[1], "a `\\` in a name is followed by x and two hex digits");
    if (emitting_) return;
    const auto [it, added] = labels_.try_emplace(*name, streamOffset());
    if (!added) return error(words[1], "label " + std::string(words[1].text) + " defined twice");
    if (!whole_) labelOrder_.push_back(&*it);
  }

  // A number operand within [low, high].
  std::optional<int64_t> operand(const Token& token, int64_t low, int64_t high) {
    const std::optional<int64_t> n = readNumber(token.text);
    if (!n) {
      error(token, quoted(token.text) + " is no number");
      return std::nullopt;
    }
    if (*n < low || *n > high) {
      error(token, std::string(token.text) + " is out of range (" + std::to_string(low) + " to " +
                       std::to_string(high) + ")");
      return std::nullopt;
    }
    return n;
  }

  void command(std::span<const Token> words, std::optional<uint64_t> offset) {
    const std::vector<uint8_t>* found = commandNames()[words[0].text];
    if (found == nullptr) {
      return error(words[0], "unknown command `" + std::string(words[0].text) + "`");
    }
    const std::vector<uint8_t>& candidates = *found;
    const Command& c = kCommands[candidates[0]];
    const bool selects = candidates.size() > 1;
    // A note's operands may be marked `vel` and `len`, as the listing writes them.
    operands_.clear();
    for (size_t i = 1; i < words.size(); ++i) {
      const bool marker =
          c.shape == Shape::kNote && ((words[i].text == "vel" && operands_.size() == 1) ||
                                      (words[i].text == "len" && operands_.size() == 2));
      if (!marker) operands_.push_back(words[i]);
    }
    const size_t wanted = (selects ? 1 : 0) + operandCount(c.shape);
    if (operands_.size() != wanted) {
      return error(words[0], quoted(words[0].text) + " takes " + std::to_string(wanted) +
                                 (wanted == 1 ? " operand, " : " operands, ") +
                                 std::to_string(operands_.size()) + " given");
    }
    Words w;
    w.command = candidates[0];
    size_t next = 0;
    if (selects) {
      const Token& token = operands_[next++];
      const std::optional<int64_t> n = operand(token, 0, 255);
      if (!n) return;
      const auto match = std::find_if(candidates.begin(), candidates.end(), [&](uint8_t byte) {
        return selectorOf(byte) == Selector::kLow7 ? (byte & 0x7F) == *n : byte == *n;
      });
      if (match == candidates.end()) {
        return error(token, std::string(token.text) + " is out of range: no `" +
                                std::string(words[0].text) + "` has it");
      }
      w.command = *match;
    }
    std::optional<int64_t> n;
    switch (c.shape) {
      case Shape::kNone:
        break;
      case Shape::kNote:
        if (!(n = operand(operands_[next], 0, 255))) return;
        w.byte = static_cast<uint8_t>(*n);
        if (!(n = operand(operands_[next + 1], 0, UINT32_MAX))) return;
        w.value = static_cast<uint32_t>(*n);
        break;
      case Shape::kNumber:
        if (!(n = operand(operands_[next], 0, UINT32_MAX))) return;
        w.value = static_cast<uint32_t>(*n);
        break;
      case Shape::kByte:
        if (c.action == Action::kPitchBend) {
          if (!(n = operand(operands_[next], -128, 127))) return;
        } else if (!(n = operand(operands_[next], 0, 255))) {
          return;
        }
        w.byte = static_cast<uint8_t>(*n);
        break;
      case Shape::kWord:
        if (!(n = operand(operands_[next], 0, 0xFFFF))) return;
        w.value = static_cast<uint32_t>(*n);
        break;
      case Shape::kProgram:
        // The whole operand: a program (0 to 127), or the bytes of a longer
        // form, bit 7 set on each but the last.
        if (!(n = operand(operands_[next], 0, 0xFFFFFF))) return;
        if (!(*n < 0x80 || (*n < 0x10000 && (*n & 0x8080) == 0x8000) ||
              (*n >= 0x10000 && (*n & 0x808000) == 0x808000))) {
          return error(operands_[next], std::string(operands_[next].text) +
                                            " is out of range: a program is 0 to 127");
        }
        w.value = static_cast<uint32_t>(*n);
        break;
      case Shape::kSlotAddress:
        if (!(n = operand(operands_[next], 0, 255))) return;
        w.byte = static_cast<uint8_t>(*n);
        w.target = operands_[next + 1];
        break;
      case Shape::kAddress:
        w.target = operands_[next];
        break;
    }
    if (c.shape == Shape::kAddress || c.shape == Shape::kSlotAddress) {
      if (readNumber(w.target.text)) {
        if (!operand(w.target, 0, 0xFFFFFF)) return;
      } else if (!readName(w.target.text)) {
        return error(w.target, "a `\\` in a name is followed by x and two hex digits");
      }
    }
    encode(w);
    if (!bytes_.empty() && keeps(w)) encoded_ = bytes_;
    if (!emitting_) starts_.push_back(streamOffset());
    moveColumn(offset, encoded_.size());
    deferredTarget_ = c.shape == Shape::kAddress || c.shape == Shape::kSlotAddress;
    if (emitting_ && deferredTarget_) {
      const uint32_t target = resolve(w.target);
      std::copy_n(
          std::array<uint8_t, 3>{static_cast<uint8_t>(target >> 16),
                                 static_cast<uint8_t>(target >> 8), static_cast<uint8_t>(target)}
              .begin(),
          3, encoded_.end() - 3);
    }
    put(encoded_);
  }

  // The shortest bytes of the words, the target as 0 (written when resolved).
  void encode(const Words& w) {
    encoded_.clear();
    encoded_.push_back(w.command);
    const auto varLen = [this](uint32_t value) {
      int groups = 1;
      while (groups < 5 && (value >> (7 * groups)) != 0) ++groups;
      for (int g = groups - 1; g >= 0; --g) {
        encoded_.push_back(static_cast<uint8_t>(((value >> (7 * g)) & 0x7F) | (g > 0 ? 0x80 : 0)));
      }
    };
    switch (kCommands[w.command].shape) {
      case Shape::kNone:
        break;
      case Shape::kNote:
        encoded_.push_back(w.byte);
        varLen(w.value);
        break;
      case Shape::kNumber:
        varLen(w.value);
        break;
      case Shape::kByte:
        encoded_.push_back(w.byte);
        break;
      case Shape::kWord:
        putBigEndian(encoded_, w.value, 2);
        break;
      case Shape::kProgram:
        putBigEndian(encoded_, w.value, w.value < 0x80 ? 1 : w.value < 0x10000 ? 2 : 3);
        break;
      case Shape::kSlotAddress:
        encoded_.push_back(w.byte);
        putBigEndian(encoded_, 0, 3);
        break;
      case Shape::kAddress:
        putBigEndian(encoded_, 0, 3);
        break;
    }
  }

  // Whether the bytes column still says what the words say (a number may
  // take more bytes than its shortest form): then it is kept.
  bool keeps(const Words& w) const {
    if (bytes_[0] != w.command) return false;
    ByteCursor in(bytes_, 1);
    Operands read;
    if (!readOperands(w.command, in, read) || in.position() != bytes_.size()) return false;
    switch (kCommands[w.command].shape) {
      case Shape::kNote:
        return read.byte == w.byte && read.value == w.value;
      case Shape::kNumber:
      case Shape::kWord:
        return read.value == w.value;
      case Shape::kByte:
      case Shape::kSlotAddress:
        return read.byte == w.byte;
      case Shape::kProgram:
        return bytes_.size() == encoded_.size() &&
               std::equal(bytes_.begin(), bytes_.end(), encoded_.begin());
      case Shape::kNone:
      case Shape::kAddress:
        return true;
    }
    return false;
  }

  // A target's stream offset now: a label's place, or a number, which in a
  // text with offset columns names the line whose column holds it.
  uint32_t resolve(const Token& token) {
    uint64_t target = 0;
    if (const std::optional<int64_t> n = readNumber(token.text)) {
      target = static_cast<uint64_t>(*n);
      if (!moved_.empty()) {
        const auto after = std::upper_bound(moved_.begin(), moved_.end(), target,
                                            [](uint64_t t, const Moved& m) { return t < m.old; });
        if (after == moved_.begin() || target - (after - 1)->old >= (after - 1)->size) {
          // Outside the lines listed (outside the stream): kept as it is.
          if (target >= streamSize_) {
            resolutionWarning(token, "target " + hexText(target) + " lies outside the stream");
          } else {
            resolutionWarning(token, "target " + hexText(target) + " names no line's offset");
          }
          return static_cast<uint32_t>(target);
        }
        target = (after - 1)->now + (target - (after - 1)->old);
      }
    } else {
      const std::optional<std::string> name = readName(token.text);
      const auto found = labels_.find(*name);
      if (found == labels_.end()) {
        resolutionError(token, "no label " + std::string(token.text));
        return 0;
      }
      target = found->second;
    }
    if (target > 0xFFFFFF) {
      resolutionError(token, "target " + hexText(target) + " no longer fits 24 bits");
      return 0;
    }
    if (target < streamSize_ && !(lineStarts_[target / 64] >> (target % 64) & 1)) {
      resolutionWarning(token, "target " + hexText(target) + " is not the start of a command");
    } else if (target >= streamSize_) {
      resolutionWarning(token, "target " + hexText(target) + " lies outside the stream");
    }
    return static_cast<uint32_t>(target);
  }

  // --- directives -------------------------------------------------------
  struct Field {
    explicit Field(std::string_view k) : key(k) {}
    std::string_view key;
    std::optional<uint64_t> value;  // none: auto
    bool given = false;
    Token token{};
  };
  // Reads the `key=value` fields after a directive's name (and a `.block`'s
  // tag) into `fields`; false after an error.
  bool fields(std::span<const Token> words, std::span<Field> fields) {
    for (Field& field : fields) field.token = words[0];  // the directive, for a field not given
    for (const Token& token : words.subspan(words[0].text == ".block" ? 2 : 1)) {
      const size_t equals = token.text.find('=');
      const std::string_view key = token.text.substr(0, equals);
      const auto field =
          std::find_if(fields.begin(), fields.end(), [&](const Field& f) { return f.key == key; });
      if (equals == std::string_view::npos || field == fields.end()) {
        error(token, "unknown field `" + std::string(token.text) + "`");
        return false;
      }
      const std::string_view value = token.text.substr(equals + 1);
      field->given = true;
      field->token = token;
      if (value == "auto") {
        field->value.reset();
        continue;
      }
      const std::optional<int64_t> n = readNumber(value);
      if (!n || *n > UINT32_MAX) {
        error(token, std::string(value) + " is out of range (0 to 4294967295" + " or auto)");
        return false;
      }
      field->value = static_cast<uint64_t>(*n);
    }
    return true;
  }
  // A field's value, its layout value for `auto`; an error past `high`.
  uint64_t value(const Field& field, uint64_t layout, uint64_t high) {
    const uint64_t v = field.value.value_or(layout);
    if (v > high) {
      resolutionError(field.token, std::string(field.key) + " " + std::to_string(v) +
                                       " is out of range (0 to " + std::to_string(high) + ")");
    }
    return v;
  }

  void directive(std::span<const Token> words) {
    const std::string_view head = words[0].text;
    const bool fileDirective = head == ".rseq" || head == ".block" || head == ".stream" ||
                               head == ".end_stream" || head == ".entry" || head == ".record";
    if (!fileDirective) return error(words[0], "unknown directive `" + std::string(head) + "`");
    if (!whole_) return error(words[0], quoted(head) + " only in a text that begins with .rseq");
    deferred_ = head != ".stream" && head != ".end_stream";
    if (head == ".rseq") return rseq(words);
    if (head == ".block") return block(words);
    if (head == ".stream") {
      if (words.size() != 1) return error(words[1], "`.stream` takes no operands");
      if (streamSeen_ && !emitting_) return error(words[0], "a second `.stream`");
      streamSeen_ = true;
      inStream_ = true;
      streamPlace_ = streamStart_ = pos_;
      return;
    }
    if (head == ".end_stream") {
      if (!inStream_) return error(words[0], "`.end_stream` outside the stream");
      return endStream();
    }
    if (block_ == SIZE_MAX || !lablBlock_) {
      return error(words[0], quoted(head) + " outside a LABL block");
    }
    if (inStream_) endStream();
    if (head == ".entry") return entry(words);
    record(words);
  }
  void endStream() {
    inStream_ = false;
    if (!emitting_) streamSize_ = streamOffset();
  }

  void rseq(std::span<const Token> words) {
    if (pos_ != 0) return error(words[0], "a second `.rseq`");
    std::array<Field, 3> f{Field{"size"}, Field{"header"}, Field{"blocks"}};
    if (!fields(words, f)) return;
    std::vector<uint8_t>& head = scratch_;
    head.clear();
    for (const char c : std::string_view("RSEQ")) head.push_back(static_cast<uint8_t>(c));
    putBigEndian(head, kRseqMagic, 4);
    if (emitting_) {
      uint64_t blocks = 0;
      for (const BlockPlace& b : blocks_) blocks += b.times;
      if (!f[1].value && blocks_.empty())
        resolutionError(f[1].token, "header=auto needs a `.block`");
      putBigEndian(head, value(f[0], total_, UINT32_MAX), 4);
      putBigEndian(head, value(f[1], blocks_.empty() ? 0 : blocks_[0].place, 0xFFFF), 2);
      putBigEndian(head, value(f[2], blocks, 0xFFFF), 2);
    } else {
      head.resize(16);
    }
    put(head);
  }

  void block(std::span<const Token> words) {
    if (inStream_) endStream();
    if (words.size() < 2) return error(words[0], "`.block` takes a tag");
    const std::optional<std::string> tag = readName(words[1].text);
    if (!tag || tag->size() != 4) return error(words[1], "a tag is 4 bytes");
    const bool data = *tag == "DATA";
    const bool labl = *tag == "LABL";
    // The fourth, DATA's offset or LABL's count, only for those.
    std::array<Field, 4> f{Field{"size"}, Field{"at"}, Field{"times"},
                           Field{data ? "offset" : "count"}};
    if (!fields(words, std::span(f).first(data || labl ? 4 : 3))) return;
    // A block whose head lies in bytes listed before: its place, nothing written.
    if (f[1].given) {
      if (!f[1].value || (f[2].given && (!f[2].value || *f[2].value == 0))) {
        return error(f[1].value ? f[2].token : f[1].token, "at= and times= take a number");
      }
      if (!emitting_) {
        blocks_.push_back(
            {*f[1].value, f[2].value.value_or(1), static_cast<uint32_t>(records_.size())});
      }
      ++blockIndex_;
      block_ = SIZE_MAX;
      return;
    }
    if (f[2].given) return error(f[2].token, "times= goes with at=");
    if (!emitting_) blocks_.push_back({pos_, 1, static_cast<uint32_t>(records_.size())});
    block_ = blockIndex_++;
    lablBlock_ = labl;
    autoEntry_ = 0;
    std::vector<uint8_t>& head = scratch_;
    head.clear();
    for (const char c : *tag) head.push_back(static_cast<uint8_t>(c));
    if (emitting_) {
      const BlockPlace& here = blocks_[block_];
      const uint64_t next = block_ + 1 < blocks_.size() ? blocks_[block_ + 1].place : total_;
      if (!f[0].value && next < here.place) {
        resolutionError(f[0].token, "size=auto: the next block lies before this one");
      }
      putBigEndian(head, value(f[0], next - here.place, UINT32_MAX), 4);
      if (data) {
        if (!f[3].value && !streamSeen_)
          resolutionError(f[3].token, "offset=auto needs a `.stream`");
        putBigEndian(head, f[3].value.value_or(static_cast<uint32_t>(streamStart_ - here.place)),
                     4);
      } else if (labl) {
        putBigEndian(head, value(f[3], here.entries, UINT32_MAX), 4);
      }
    } else {
      head.resize(data || labl ? 12 : 8);
    }
    put(head);
  }

  void entry(std::span<const Token> words) {
    if (words.size() != 2) return error(words[0], "`.entry` takes 1 operand");
    std::optional<int64_t> n;
    if (words[1].text != "auto" && !(n = operand(words[1], 0, UINT32_MAX))) return;
    BlockPlace& here = blocks_[block_];
    if (!emitting_) ++here.entries;
    uint64_t v = n.value_or(0);
    // The k-th `auto` entry of the block takes its k-th record.
    const size_t k = n ? 0 : autoEntry_++;
    if (emitting_ && !n) {
      const size_t records =
          (block_ + 1 < blocks_.size() ? blocks_[block_ + 1].firstRecord : records_.size()) -
          here.firstRecord;
      if (k >= records) {
        resolutionError(words[1], "`.entry auto` with no `.record` left for it in the block");
      } else {
        v = static_cast<uint32_t>(records_[here.firstRecord + k] - (here.place + 8));
      }
    }
    scratch_.clear();
    putBigEndian(scratch_, v, 4);
    put(scratch_);
  }

  void record(std::span<const Token> words) {
    if (words.size() != 3) return error(words[0], "`.record` takes a key and a name");
    std::optional<int64_t> key;
    if (words[1].text != "auto" && !(key = operand(words[1], 0, UINT32_MAX))) return;
    const std::optional<std::string> name = readName(words[2].text);
    if (!name) return error(words[2], "a `\\` in a name is followed by x and two hex digits");
    if (!emitting_) records_.push_back(pos_);
    scratch_.clear();
    if (emitting_ && !key) {
      const auto found = labels_.find(*name);
      if (found == labels_.end()) {
        resolutionError(words[1], "key auto: no label " + std::string(words[2].text));
      } else {
        key = found->second;
      }
    }
    putBigEndian(scratch_, static_cast<uint64_t>(key.value_or(0)), 4);
    putBigEndian(scratch_, name->size(), 4);
    scratch_.insert(scratch_.end(), name->begin(), name->end());
    put(scratch_);
  }

  std::string_view text_;
  std::string_view name_;
  struct Diagnostic {
    uint64_t line;
    uint32_t column;
    std::string text;
  };
  std::vector<Diagnostic> diagnostics_;
  uint64_t said_ = 0;
  uint64_t saidInPass_ = 0;
  uint64_t errors_ = 0;

  bool emitting_ = false;
  bool whole_ = false;
  bool firstLine_ = true;
  uint64_t line_ = 0;
  uint64_t pos_ = 0;    // the file offset reached
  uint64_t total_ = 0;  // the file's size, after the first pass
  bool inStream_ = false;
  bool streamSeen_ = false;
  uint64_t streamPlace_ = 0;  // the file offset of the stream the line is in
  uint64_t streamStart_ = 0;  // that of `.stream`
  uint64_t streamSize_ = 0;
  std::vector<BlockPlace> blocks_;
  std::vector<uint64_t> records_;  // the places of `.record` lines, block by block
  size_t block_ = SIZE_MAX;        // the written block the lines are in
  size_t blockIndex_ = 0;
  bool lablBlock_ = false;
  size_t autoEntry_ = 0;
  std::unordered_map<std::string, uint32_t> labels_;
  std::vector<const std::pair<const std::string, uint32_t>*> labelOrder_;
  std::vector<Moved> moved_;
  std::vector<uint32_t> starts_;      // stream offsets where lines start (first pass)
  std::vector<uint64_t> lineStarts_;  // the same as bits (second pass)

  std::vector<Token> tokens_;
  std::vector<Token> operands_;
  std::vector<uint8_t> bytes_;    // the line's bytes column
  std::vector<uint8_t> encoded_;  // a command's bytes
  std::vector<uint8_t> scratch_;
  std::vector<uint8_t> out_;  // the file, or the stream of a hand-written text
  uint64_t outBase_ = 0;      // the file offset of out_'s first byte
  bool deferred_ = false;     // the line is read again in the second pass
  State before_{};            // the state before the line
  std::vector<State> again_;  // the lines read again
  // A command with a target, read again: all it needs of the state.
  // The text is below 4 GiB and put() keeps the file below: 32 bits hold each.
  struct Target {
    uint32_t textAt;
    uint32_t length;
    uint32_t line;
    uint32_t pos;
  };
  bool tooLarge_ = false;
  bool deferredTarget_ = false;
  std::vector<Target> targets_;
};

}  // namespace

Assembly assemble(std::string_view text, std::string_view name) {
  if (text.size() >= UINT32_MAX) {
    return {{}, {std::string(name) + ": error: a text of 4 GiB or more is not read"}, 1};
  }
  return Assembler(text, name).run();
}

}  // namespace tonvert
