// A receiver of MTrk bodies while they are still being decoded, so that a
// large conversion need not hold its whole output in memory and can write it
// while it decodes.
//
// The decoder settles the running track's buffer whenever it holds at least
// settleFrom() bytes, and a track's buffer at the end of its turn when it
// does then: the sink takes its content, which comes next in that slot's
// body after everything settled of it before, and leaves the buffer empty.
// The first time in a file, it settles the bodies of the slots below that
// one first, in slot order, and from then on every track's rest at the end
// of its turn. A slot's body is thus everything settled of it since its last
// restart, followed by what its buffer still holds (TrackState::settledBytes
// counts the former). Bytes never change once written, except that a
// restarted slot discards all it had.
#pragma once

#include <cstddef>

#include "midi/byte_buffer.h"

namespace tonvert {

class TrackSink {
 public:
  explicit TrackSink(size_t settleFrom) : settleFrom_(settleFrom) {}
  virtual ~TrackSink() = default;

  size_t settleFrom() const { return settleFrom_; }

  // Takes the content of `bytes`, the next part of `slot`'s body, and leaves
  // `bytes` empty (it may give it other storage to go on in).
  virtual void settle(int slot, ByteBuffer& bytes) = 0;
  // `slot`, some of whose bytes were settled, starts again: they are void.
  virtual void restart(int slot) = 0;

 private:
  size_t settleFrom_;
};

}  // namespace tonvert
