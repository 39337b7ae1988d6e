// Writing a large output while it is decoded: the bytes that settle
// (midi/track_sink.h) go into the output's temporary file on a thread of
// their own, so that the file work overlaps the decoding and the track
// buffers' memory is used again instead of growing with the file.
#pragma once

#include <array>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <span>
#include <thread>
#include <vector>

#include "cli/files.h"
#include "midi/byte_buffer.h"
#include "midi/track_sink.h"
#include "midi/track_state.h"
#include "rseq/converter_state.h"

namespace tonvert {

// The bytes a track's buffer holds before they settle: large enough that
// small files never do, and that each write is large.
inline constexpr size_t kSettleFrom = size_t{1} << 20;

// Writes buffers at offsets of open files, in the order given, on a thread
// that starts with the first write and ends with the writer. A buffer
// written is kept, emptied, for spare().
class BackgroundWriter {
 public:
  BackgroundWriter() = default;
  BackgroundWriter(const BackgroundWriter&) = delete;
  BackgroundWriter& operator=(const BackgroundWriter&) = delete;
  ~BackgroundWriter();

  // Waits while kMostWaiting writes wait, so that memory stays bounded when
  // the file is slower than the decoding. `fd` must stay open until finish().
  void write(int fd, uint64_t offset, ByteBuffer bytes);
  // An empty buffer, with the storage of one written before where there is.
  ByteBuffer spare();
  // Waits until every write is done. False when one failed since the last
  // call.
  bool finish();

 private:
  struct Job {
    int fd;
    uint64_t offset;
    ByteBuffer bytes;
  };
  static constexpr size_t kMostWaiting = 2;

  void work();
  // Writes and keeps the buffer; with the mutex held, released meanwhile.
  void run(Job job, std::unique_lock<std::mutex>& lock);

  std::mutex mutex_;
  std::condition_variable wake_;  // to the thread: a job, or the end
  std::condition_variable done_;  // from it: a job is done
  std::deque<Job> waiting_;
  std::vector<ByteBuffer> spares_;
  bool writing_ = false;
  bool failed_ = false;
  bool ending_ = false;
  bool threadless_ = false;  // no thread could start: writes are made in write()
  std::thread thread_;
};

// The sink of one conversion: writes each settled part of a body where it
// will lie in the file if the slots settle in file order (each slot's bytes
// together, one slot after another in slot order, none started again), as
// they do unless a track starts a slot again or one out of turn. commit()
// writes the rest of the file around them and replaces the target; when they
// did not settle so, it reads them back and writes the whole file anew.
// A slot started again that was written last is written over; after any
// other, the parts that settle are kept in memory instead, so that the
// temporary holds no more than the output and the bytes of that one slot.
class StreamedOutput final : public TrackSink {
 public:
  StreamedOutput(BackgroundWriter& writer, ReplacementFile& file, size_t settleFrom = kSettleFrom)
      : TrackSink(settleFrom), writer_(writer), file_(file) {}
  // No write is left pending on the file.
  ~StreamedOutput() override { writer_.finish(); }

  void settle(int slot, ByteBuffer& bytes) override;
  void restart(int slot) override;

  // The file of `tracks`, decoded with this sink, as ReplacementFile::commit
  // writes it. Their buffers are not to be read again before the next file
  // clears them: they may be replaced, and their memory is given back as
  // they are written.
  bool commit(std::span<TrackState> tracks);

 private:
  // Written at `offset`, or when `kept` holds bytes, held there instead.
  struct Part {
    uint64_t offset;
    uint64_t size;
    ByteBuffer kept;
  };
  // Brings the settled bytes back before each buffer's own.
  bool readBack(std::span<TrackState> tracks);

  BackgroundWriter& writer_;
  ReplacementFile& file_;
  std::array<std::vector<Part>, kTrackSlots> parts_;
  uint64_t end_ = 14;  // where the next settled bytes go: the header comes first
  int last_ = -1;      // the slot whose bytes end there
  bool settled_ = false;
  bool inOrder_ = true;  // parts are written, not kept
  std::vector<uint8_t> heads_;
  std::vector<std::span<const uint8_t>> pieces_;
};

}  // namespace tonvert
