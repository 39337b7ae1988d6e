/*
 * Writes a MIDI file while its tracks are still being decoded. settle() notes where bytes belong
 * and queues them for a background thread, restart() drops a slot's bytes and reuses their room
 * where it can, and commit() waits for the queue, then writes the rest around what is in place or
 * rebuilds the file whole. One mutex guards the queue, spare buffers and flags; the record of
 * parts has no lock and belongs to the calling thread.
 */
#include "cli/streamed_output.h"

#include <cstring>
#include <system_error>
#include <utility>

#include "midi/midi_file.h"

namespace tonvert {

BackgroundWriter::~BackgroundWriter() {
  {
    const std::lock_guard lock(mutex_);
    ending_ = true;
  }
  wake_.notify_one();
  if (thread_.joinable()) thread_.join();
}

void BackgroundWriter::write(int fd, uint64_t offset, ByteBuffer bytes) {
  std::unique_lock lock(mutex_);
  if (!thread_.joinable() && !threadless_) {
    try {
      thread_ = std::thread(&BackgroundWriter::work, this);
    } catch (const std::system_error&) {
      threadless_ = true;
    }
  }
  if (threadless_) return run({fd, offset, std::move(bytes)}, lock);
  done_.wait(lock, [&] { return waiting_.size() < kMostWaiting; });
  waiting_.push_back({fd, offset, std::move(bytes)});
  wake_.notify_one();
}

ByteBuffer BackgroundWriter::spare() {
  const std::lock_guard lock(mutex_);
  if (spares_.empty()) return ByteBuffer();
  ByteBuffer bytes = std::move(spares_.back());
  spares_.pop_back();
  return bytes;
}

bool BackgroundWriter::finish() {
  std::unique_lock lock(mutex_);
  done_.wait(lock, [&] { return waiting_.empty() && !writing_; });
  return !std::exchange(failed_, false);
}

void BackgroundWriter::work() {
  std::unique_lock lock(mutex_);
  for (;;) {
    wake_.wait(lock, [&] { return ending_ || !waiting_.empty(); });
    if (waiting_.empty()) return;
    Job job = std::move(waiting_.front());
    // The job leaves the queue and run() sets writing_ under one hold of the mutex, so finish()
    // cannot see an empty queue while a write is still to come.
    waiting_.pop_front();
    run(std::move(job), lock);
    done_.notify_all();
  }
}

void BackgroundWriter::run(Job job, std::unique_lock<std::mutex>& lock) {
  writing_ = true;
  lock.unlock();
  const bool written = writeAllAt(job.fd, job.offset, job.bytes.data(), job.bytes.size());
  job.bytes.clear();
  lock.lock();
  writing_ = false;
  failed_ = failed_ || !written;
  // As many as can be waiting, and the one being written.
  if (spares_.size() < kMostWaiting + 1) spares_.push_back(std::move(job.bytes));
}

void StreamedOutput::settle(int slot, ByteBuffer& bytes) {
  settled_ = true;
  const uint64_t size = bytes.size();
  if (!inOrder_) {
    parts_[slot].push_back({0, size, std::move(bytes)});
    bytes = ByteBuffer();
    return;
  }
  // If slot 0 settles 100 bytes first, they lie at 14 + 8 = 22 and end_ becomes 122; the next
  // slot's bytes then begin at 130.
  if (slot != last_) {
    end_ += 8;  // the chunk's head
    last_ = slot;
  }
  parts_[slot].push_back({end_, size, ByteBuffer()});
  // After the swap the names are crossed: `bytes` is the empty buffer handed back to the caller,
  // and `spare` holds what goes to the thread.
  ByteBuffer spare = writer_.spare();
  std::swap(bytes, spare);
  writer_.write(file_.descriptor(), end_, std::move(spare));
  end_ += size;
}

void StreamedOutput::restart(int slot) {
  std::vector<Part>& parts = parts_[slot];
  // A slot's parts lie together, after its chunk's head.
  if (inOrder_ && !parts.empty()) {
    if (parts.back().offset + parts.back().size == end_) {
      // Parts from 130 to 330 take end_ back to 122, and the next settle() adds the head again.
      // Writes run in the order given, so the new bytes land over the old.
      end_ = parts.front().offset - 8;
    } else {
      inOrder_ = false;
    }
  }
  parts.clear();
  last_ = -1;
}

bool StreamedOutput::commit(std::span<TrackState> tracks) {
  const bool written = writer_.finish();
  midiFilePieces(tracks, heads_, pieces_);
  if (!settled_) return written && file_.commit(pieces_, /*release=*/true);
  if (!written) return false;

  // Where each piece goes: the header, then each chunk's head, its settled
  // bytes and its rest.
  std::vector<ReplacementFile::Placed> placed = {{0, pieces_[0]}};
  uint64_t at = pieces_[0].size();
  bool inPlace = inOrder_;
  size_t piece = 1;
  for (const TrackState& track : tracks) {
    // This must skip the same tracks as midiFilePieces() does, or `piece` falls out of step.
    if (bodySize(track) == 0) continue;
    placed.push_back({at, pieces_[piece++]});
    at += placed.back().bytes.size();
    for (const Part& part : parts_[track.index]) {
      // If slot 0 has 50 bytes and none settled, slot 1's first part was put at 22 but belongs at
      // 14 + 8 + 50 + 8 = 80, which rules out finishing in place.
      inPlace = inPlace && part.offset == at;
      at += part.size;
    }
    placed.push_back({at, pieces_[piece++]});
    at += placed.back().bytes.size();
  }
  if (inPlace) return file_.commitPlaced(placed, at);
  // Reading back comes before truncate(0), which drops the settled bytes. The pieces are then made
  // anew, because readBack() replaces buffers that the old ones point into.
  if (!readBack(tracks)) return false;
  midiFilePieces(tracks, heads_, pieces_);
  return file_.truncate(0) && file_.commit(pieces_, /*release=*/true);
}

bool StreamedOutput::readBack(std::span<TrackState> tracks) {
  for (TrackState& track : tracks) {
    if (track.settledBytes == 0) continue;
    ByteBuffer body;
    auto* const out = reinterpret_cast<uint8_t*>(body.room(bodySize(track)));
    uint64_t at = 0;
    for (const Part& part : parts_[track.index]) {
      if (!part.kept.empty()) {
        std::memcpy(out + at, part.kept.data(), part.size);
      } else if (!file_.readAt(part.offset, out + at, part.size)) {
        return false;
      }
      at += part.size;
    }
    if (!track.eventBytes.empty()) {
      std::memcpy(out + at, track.eventBytes.data(), track.eventBytes.size());
    }
    body.commit(bodySize(track));
    track.eventBytes = std::move(body);
    track.settledBytes = 0;
  }
  return true;
}

}  // namespace tonvert
