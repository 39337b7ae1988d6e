#include "import/sharing.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>

#include "decoder/command_table.h"
#include "import/rseq_commands.h"

namespace tonvert {
namespace {

constexpr uint8_t kCallCommand = commandFor(Action::kCall);
constexpr uint8_t kReturnCommand = commandFor(Action::kReturn);
static_assert(kCallCommand != 0 && kReturnCommand != 0);

constexpr size_t kWindow = 4;          // commands hashed to find a repeat
constexpr int kSampleBits = 4;         // a window whose hash starts with 4 zero bits is looked up
constexpr size_t kLongestRun = 4096;   // commands one call takes at most
constexpr size_t kLongestBack = 64;    // commands a run starts before its window at most
constexpr uint64_t kShortestRun = 12;  // bytes: a call (4) and its return (1) cost less
constexpr size_t kAhead = 8;           // sampled windows hashed before the one looked up

// What a command is to the sharing.
enum Flag : uint8_t {
  kLabel = 1,         // a label stands at it
  kReplaced = 2,      // in a run that a call replaces
  kCallStart = 4,     // the first of such a run
  kReturnBefore = 8,  // a run called ends before it
  kInside = 16,       // inside a run called, after its first command
  kTargetStart = 32,  // the first of a run called
};

struct Parsed {
  Buffer<uint32_t> starts;  // of each command, then the body's end
  std::vector<uint8_t> flags;
  size_t shareable = 0;  // the commands before the final one
};

// A sampled window: the high half of its hash (never 0), where it starts.
struct Found {
  uint32_t tag = 0;    // 0: empty
  uint32_t place = 0;  // body << kBodyShift | command
};
constexpr int kBodyShift = 28;

class Sharing {
 public:
  Sharing(std::span<SharedBody> bodies, uint64_t head, uint64_t reach)
      : bodies_(bodies), parsed_(bodies.size()), reach_(reach) {
    size_t commands = 0;
    uint64_t at = head;
    for (size_t b = 0; b < bodies.size(); ++b) {
      parse(b);
      commands += parsed_[b].shareable;
      bases_.push_back(at);
      at += bodies[b].bytes->size();
    }
    size_t capacity = 16;
    while (capacity < commands / 8) capacity *= 2;
    table_.resize(capacity);
    shift_ = 64 - std::countr_zero(capacity);
  }

  std::vector<SharedCall> run() {
    for (uint32_t b = 0; b < bodies_.size(); ++b) find(b);
    // Each body's calls into it, so that its commands' places go once it is written.
    std::vector<std::vector<uint32_t>> targets(bodies_.size());
    for (uint32_t call = 0; call < pending_.size(); ++call) {
      targets[pending_[call].targetBody].push_back(call);
    }
    for (uint32_t b = 0; b < bodies_.size(); ++b) {
      rewrite(b);
      for (uint32_t call : targets[b])
        pending_[call].target = parsed_[b].starts[pending_[call].target];
      parsed_[b] = {};
    }
    std::vector<SharedCall> calls;
    calls.reserve(pending_.size());
    for (const Pending& call : pending_)
      calls.push_back({call.body, call.targetBody, call.at, call.target});
    return calls;
  }

 private:
  void parse(size_t b) {
    Parsed& p = parsed_[b];
    p.starts.swap(*bodies_[b].starts);
    p.starts.push_back(static_cast<uint32_t>(bodies_[b].bytes->size()));
    p.flags.assign(p.starts.size(), 0);
    p.shareable = p.starts.size() - 2;
    for (uint64_t* place : bodies_[b].places) p.flags[indexOf(p, *place)] |= kLabel;
  }
  static size_t indexOf(const Parsed& p, uint64_t offset) {
    return static_cast<size_t>(std::lower_bound(p.starts.begin(), p.starts.end(), offset) -
                               p.starts.begin());
  }

  const uint8_t* bytesOf(uint32_t b, size_t command) const {
    return bodies_[b].bytes->data() + parsed_[b].starts[command];
  }
  // A command (at most 7 bytes) as one word, with its length: its bytes
  // read at once where 8 are left in the body.
  uint64_t wordOf(uint32_t b, size_t command) const {
    const Parsed& p = parsed_[b];
    const ByteBuffer& body = *bodies_[b].bytes;
    const uint32_t start = p.starts[command];
    const uint32_t length = std::min<uint32_t>(p.starts[command + 1] - start, 7);
    uint64_t bytes = 0;
    if (body.size() - start >= 8) {
      std::memcpy(&bytes, body.data() + start, 8);
      if constexpr (std::endian::native == std::endian::big) bytes = __builtin_bswap64(bytes);
      bytes &= (uint64_t{1} << (8 * length)) - 1;
    } else {
      for (uint32_t k = 0; k < length; ++k) bytes |= uint64_t{body[start + k]} << (8 * k);
    }
    return uint64_t{p.starts[command + 1] - start} << 56 | bytes;
  }
  // The hash of a window: its four commands' words, each mixed by its place.
  static uint64_t hashOf(uint64_t w0, uint64_t w1, uint64_t w2, uint64_t w3) {
    const uint64_t hash = w0 * 0x9E3779B97F4A7C15ull ^ w1 * 0xC2B2AE3D27D4EB4Full ^
                          w2 * 0x165667B19E3779F9ull ^ w3 * 0xD6E8FEB86659FD93ull;
    return hash ^ (hash >> 31);
  }
  static uint32_t tagOf(uint64_t hash) { return static_cast<uint32_t>(hash >> 32) | 1; }
  size_t homeOf(uint64_t hash) const { return (hash << kSampleBits) >> shift_; }
  Found* slotOf(uint64_t hash) {
    const uint32_t tag = tagOf(hash);
    size_t at = homeOf(hash);
    while (table_[at].tag != 0 && table_[at].tag != tag) at = (at + 1) & (table_.size() - 1);
    return &table_[at];
  }

  // The window at each command: its first three commands' words kept,
  // one new word a command; one window in 16 is looked up. The sampled
  // windows are hashed a few ahead of the one looked up, their slots
  // fetched meanwhile: the table is far larger than the caches. A run found
  // skips the windows inside it.
  void find(uint32_t b) {
    Parsed& p = parsed_[b];
    uint64_t w0 = 0;
    uint64_t w1 = 0;
    uint64_t w2 = 0;
    size_t next = 0;  // the next window hashed
    const auto restart = [&](size_t from) {
      next = from;
      if (from + kWindow > p.shareable) return;
      w0 = wordOf(b, from);
      w1 = wordOf(b, from + 1);
      w2 = wordOf(b, from + 2);
    };
    struct Sample {
      size_t at;
      uint64_t hash;
    };
    std::array<Sample, kAhead> ahead;
    size_t first = 0;
    size_t count = 0;
    const auto sampleNext = [&] {
      for (; next + kWindow <= p.shareable; ++next) {
        const uint64_t w3 = wordOf(b, next + kWindow - 1);
        const uint64_t hash = hashOf(w0, w1, w2, w3);
        w0 = w1;
        w1 = w2;
        w2 = w3;
        if (hash >> (64 - kSampleBits) == 0) {
          __builtin_prefetch(&table_[homeOf(hash)]);
          ahead[(first + count++) % kAhead] = {next++, hash};
          return true;
        }
      }
      return false;
    };
    restart(0);
    for (size_t i = 0;;) {
      while (count < kAhead && sampleNext()) {
      }
      if (count == 0) return;
      const Sample sample = ahead[first];
      first = (first + 1) % kAhead;
      --count;
      if (sample.at < i) continue;
      i = sample.at + 1;
      Found* found = slotOf(sample.hash);
      if (found->tag != 0) {
        const uint32_t tb = found->place >> kBodyShift;
        const size_t t = found->place & ((1u << kBodyShift) - 1);
        if (const Run run = runAt(tb, t, b, sample.at); run.length != 0) {
          share(tb, t - run.back, b, sample.at - run.back, run.length);
          i = sample.at + run.length - run.back;
          if (i > next) {
            restart(i);
            count = 0;
          }
        }
      } else if (filled_ * 2 < table_.size() && sample.at < (size_t{1} << kBodyShift) &&
                 !(p.flags[sample.at] & kLabel) && bases_[b] + p.starts[sample.at] < reach_) {
        *found = {tagOf(sample.hash), b << kBodyShift | static_cast<uint32_t>(sample.at)};
        ++filled_;
      }
    }
  }

  // A run of commands equal to one before it: how far it starts before the
  // window that found it (`back`) and how many it takes in all.
  struct Run {
    size_t back = 0;
    size_t length = 0;
  };

  // The run around command `i` of body `b` that a call of the run around
  // `t` of body `tb` can replace; length 0 when too short. A call's run
  // holds no label, call or return but at its start, where a label or a
  // return may stand; the run it calls no label, call or return inside
  // and, being inside a run called already, ends where that run ends.
  Run runAt(uint32_t tb, size_t t, uint32_t b, size_t i) const {
    const Parsed& target = parsed_[tb];
    const Parsed& source = parsed_[b];
    if (target.flags[t] & (kLabel | kReplaced)) return {};
    const auto equal = [&](size_t tc, size_t sc) {
      const uint32_t length = target.starts[tc + 1] - target.starts[tc];
      return length == source.starts[sc + 1] - source.starts[sc] &&
             std::equal(bytesOf(tb, tc), bytesOf(tb, tc) + length, bytesOf(b, sc));
    };
    Run run;
    while (run.back < kLongestBack && run.back < t && run.back < i &&
           !(source.flags[i - run.back] & (kLabel | kReturnBefore)) &&
           !(source.flags[i - run.back - 1] & (kReplaced | kInside | kTargetStart)) &&
           !(target.flags[t - run.back] & kReturnBefore) &&
           !(target.flags[t - run.back - 1] & (kReplaced | kLabel)) &&
           equal(t - run.back - 1, i - run.back - 1)) {
      ++run.back;
    }
    const size_t ts = t - run.back;
    const size_t is = i - run.back;
    size_t& n = run.length;
    for (; n < kLongestRun && ts + n < target.shareable && is + n < source.shareable; ++n) {
      if (tb == b && ts + n >= is) break;
      const uint8_t flags = target.flags[ts + n];
      if (n >= run.back && (flags & kReplaced)) break;
      if (n > run.back && ((flags & (kLabel | kReturnBefore)) || (source.flags[is + n] & kLabel))) {
        break;
      }
      if (n >= run.back && !equal(ts + n, is + n)) break;
    }
    // Its return must not end a run called already before that run's end.
    while (n > 0 && (target.flags[ts + n] & kInside)) --n;
    if (n <= run.back || target.starts[ts + n] - target.starts[ts] < kShortestRun) return {};
    return run;
  }

  void share(uint32_t tb, size_t t, uint32_t b, size_t i, size_t run) {
    Parsed& target = parsed_[tb];
    Parsed& source = parsed_[b];
    for (size_t k = 0; k < run; ++k) source.flags[i + k] |= kReplaced;
    source.flags[i] |= kCallStart;
    target.flags[t] |= kTargetStart;
    for (size_t k = 1; k < run; ++k) target.flags[t + k] |= kInside;
    target.flags[t + run] |= kReturnBefore;
    pending_.push_back({b, tb, static_cast<uint32_t>(i), static_cast<uint32_t>(t)});
  }

  // The body again, with its returns and calls; every start becomes its
  // new offset.
  void rewrite(uint32_t b) {
    Parsed& p = parsed_[b];
    ByteBuffer& old = *bodies_[b].bytes;
    std::vector<size_t> places;
    for (uint64_t* place : bodies_[b].places) places.push_back(indexOf(p, *place));
    ByteBuffer out;
    out.room(old.size());
    size_t call = std::lower_bound(pending_.begin(), pending_.end(), b,
                                   [](const Pending& c, uint32_t body) { return c.body < body; }) -
                  pending_.begin();
    const size_t count = p.starts.size() - 1;
    for (size_t k = 0; k < count;) {
      if (p.flags[k] & kReturnBefore) appendCommand(out, kReturnCommand, {});
      const uint32_t oldStart = p.starts[k];
      p.starts[k] = static_cast<uint32_t>(out.size());
      if (p.flags[k] & kCallStart) {
        pending_[call++].at = static_cast<uint32_t>(out.size() + 1);
        appendCommand(out, kCallCommand, {0, 0});
        for (++k; k < count && (p.flags[k] & kReplaced) && !(p.flags[k] & kCallStart); ++k) {
          p.starts[k] = static_cast<uint32_t>(out.size());
        }
        continue;
      }
      // The commands up to the next return or call, copied at once.
      size_t last = k + 1;
      while (last < count && !(p.flags[last] & (kReturnBefore | kCallStart))) ++last;
      const uint32_t end = p.starts[last];
      for (size_t c = k + 1; c < last; ++c) p.starts[c] = p.starts[c] - oldStart + p.starts[k];
      out.append(old.data() + oldStart, end - oldStart);
      k = last;
    }
    p.starts[count] = static_cast<uint32_t>(out.size());
    for (size_t n = 0; n < places.size(); ++n) *bodies_[b].places[n] = p.starts[places[n]];
    if (bodies_[b].jumpAt) *bodies_[b].jumpAt = p.starts[count - 1] + 1;
    old.swap(out);
  }

  struct Pending {
    uint32_t body;
    uint32_t targetBody;
    uint32_t command;  // the call's, in `body`
    uint32_t target;   // the command called, its offset once its body is written
    uint32_t at = 0;
  };

  std::span<SharedBody> bodies_;
  std::vector<Parsed> parsed_;
  std::vector<uint64_t> bases_;
  uint64_t reach_;
  std::vector<Found> table_;
  int shift_ = 0;
  size_t filled_ = 0;
  std::vector<Pending> pending_;  // in body order, then command order
};

}  // namespace

std::vector<SharedCall> shareRepeats(std::span<SharedBody> bodies, uint64_t head, uint64_t reach) {
  return Sharing(bodies, head, reach).run();
}

}  // namespace tonvert
