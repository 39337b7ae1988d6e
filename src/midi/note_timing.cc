#include "midi/note_timing.h"

#include <algorithm>

#include "midi/event_writer.h"

namespace tonvert {
namespace {

// Heap order: the release that comes later sorts as the smaller one, so the
// heap's top is the earliest release.
bool laterRelease(const PendingRelease& a, const PendingRelease& b) {
  return a.endTick != b.endTick ? a.endTick > b.endTick : a.sequence > b.sequence;
}

void writeRelease(TrackState& track, uint32_t note) {
  writeTimedEvent(track, std::array<uint8_t, 3>{static_cast<uint8_t>(0x90 | track.index),
                                                static_cast<uint8_t>(note), 0x00});
}

}  // namespace

void writeNoteOn(TrackState& track, uint32_t note, uint8_t velocity, uint32_t length) {
  writeTimedEvent(
      track, std::array<uint8_t, 3>{static_cast<uint8_t>(0x90 | track.index),
                                    static_cast<uint8_t>(note), std::min<uint8_t>(velocity, 0x7F)});
  PendingReleases& releases = track.pendingReleases;
  releases.struckSinceWait.push_back({note, track.trackTime + length, releases.nextSequence++});
}

void advanceTime(TrackState& track, uint32_t ticks) {
  std::vector<PendingRelease>& heap = track.pendingReleases.heldOverWait;
  for (const PendingRelease& release : track.pendingReleases.struckSinceWait) {
    heap.push_back(release);
    std::push_heap(heap.begin(), heap.end(), laterRelease);
  }
  track.pendingReleases.struckSinceWait.clear();

  const uint32_t waitEnd = track.trackTime + ticks;
  uint32_t remaining = ticks;
  while (!heap.empty() && heap.front().endTick <= waitEnd) {
    const PendingRelease due = heap.front();
    std::pop_heap(heap.begin(), heap.end(), laterRelease);
    heap.pop_back();
    const uint32_t sinceNow = due.endTick - track.trackTime;
    track.pendingDelta += sinceNow;
    writeRelease(track, due.note);
    track.trackTime = due.endTick;
    remaining -= sinceNow;
  }
  track.trackTime += remaining;
  track.pendingDelta += remaining;
}

void finishTrack(TrackState& track) {
  PendingReleases& releases = track.pendingReleases;
  std::sort(releases.heldOverWait.begin(), releases.heldOverWait.end(),
            [](const PendingRelease& a, const PendingRelease& b) { return laterRelease(b, a); });
  for (const PendingRelease& release : releases.heldOverWait) writeRelease(track, release.note);
  for (const PendingRelease& release : releases.struckSinceWait) writeRelease(track, release.note);
  releases.clear();
  writeTimedEvent(track, std::array<uint8_t, 3>{0xFF, 0x2F, 0x00});
  track.active = false;
}

}  // namespace tonvert
