// infoJson and infoText: the facts of a file as the program prints them.
#include <cstdio>
#include <nlohmann/json.hpp>

#include "api/info.h"
#include "common/text.h"
#include "tonvert/tonvert.h"

namespace tonvert {
namespace {

using json = nlohmann::ordered_json;

// Keeps the key in the JSON with a null value when the fact is unknown, so that the object has the
// same keys for each file.
template <typename T>
json orNull(const std::optional<T>& value) {
  return value ? json(*value) : json(nullptr);
}

// printf into a string, for the summary's columns.
template <typename... Args>
std::string format(const char* pattern, Args... args) {
  // The first call only measures. The buffer has one byte more for the terminating null that
  // snprintf writes, and pop_back removes it again.
  const int size = std::snprintf(nullptr, 0, pattern, args...);
  std::string text(static_cast<size_t>(size) + 1, '\0');
  std::snprintf(text.data(), text.size(), pattern, args...);
  text.pop_back();
  return text;
}

// %llu wants unsigned long long, while uint64_t is unsigned long on some platforms; a variadic
// call would not convert it.
unsigned long long wide(uint64_t value) { return value; }

}  // namespace

void writeInfoJson(const Info& info, const LabelSource& labels, const TextSink& out) {
  // ASCII only: a byte of a name that is no UTF-8 is written as \u00XX.
  const auto dump = [](const json& value) { return value.dump(-1, ' ', true); };
  json blocks = json::array();
  for (const BlockInfo& block : info.blocks) {
    blocks.push_back({{"tag", asUtf8(block.tag)}, {"offset", block.offset}, {"size", block.size}});
  }
  // Written in three parts, the labels one by one between them, as the one
  // object they make.
  std::string head = dump({{"file", asUtf8(info.file)},
                           {"file_hex", lowerHex(info.file)},
                           {"size", orNull(info.size)},
                           {"status", nameOf(info.status)},
                           {"reason", info.reason ? json(asUtf8(*info.reason)) : json(nullptr)},
                           {"blocks", blocks},
                           {"blocks_cut", info.blocksNotShown > 0}});
  // The closing brace becomes a comma, which leaves the object open for the labels.
  head.back() = ',';
  out(head + "\"labels\":[");
  bool first = true;
  labels([&](std::string_view name, uint32_t offset) {
    if (!first) out(",");
    // A name is written a piece at a time: names may be as long as the file.
    out("{\"name\":\"");
    forEachPiece(name, [&](std::string_view piece) {
      const std::string text = dump(asUtf8(piece));
      // dump returns a quoted string, so `"ab"` gives `ab`. The pieces join up inside the one pair
      // of quotes written around this loop.
      out(std::string_view(text).substr(1, text.size() - 2));  // without its quotes
    });
    out("\",\"name_hex\":\"");
    // A second pass over the same name, as its hex form is a separate value that can start only
    // after the first string is closed.
    forEachPiece(name, [&](std::string_view piece) { out(lowerHex(piece)); });
    out("\",\"offset\":" + std::to_string(offset) + "}");
    first = false;
  });
  json tracks = json::array();
  for (const TrackInfo& track : info.tracks) {
    // Stays null for a track without a loop.
    json loop = nullptr;
    if (track.loop) {
      loop = {{"start_tick", track.loop->startTick},
              {"end_tick", track.loop->endTick},
              {"start_seconds", track.loop->startSeconds},
              {"end_seconds", track.loop->endSeconds}};
    }
    tracks.push_back({{"slot", track.slot},
                      {"channel", track.channel},
                      {"start", track.start},
                      {"ticks", track.ticks},
                      {"seconds", track.seconds},
                      {"notes", track.notes},
                      {"events", track.events},
                      {"end", nameOf(track.end)},
                      {"loop", loop}});
  }
  std::string tail = dump({{"labels_cut", info.labelsNotShown > 0},
                           {"tracks", tracks},
                           {"ticks", orNull(info.ticks)},
                           {"seconds", orNull(info.seconds)},
                           {"loop_seconds", orNull(info.loopSeconds)},
                           {"midi_bytes", orNull(info.midiBytes)},
                           {"warnings", info.warnings}});
  // The opening brace becomes a comma, so the tail continues the object after the label array and
  // its own last brace closes the whole. With no labels the seam reads
  // `"labels":[],"labels_cut":false`.
  tail.front() = ',';
  out("]" + tail + "\n");
}

void writeInfoText(const Info& info, const LabelSource& labels, const TextSink& out) {
  std::string text = escaped(info.file) + ":";
  if (info.size) text += format(" %llu bytes,", wide(*info.size));
  text += " ";
  text += nameOf(info.status);
  if (info.reason) text += ": " + escaped(*info.reason);
  text += "\n";
  for (const BlockInfo& block : info.blocks) {
    // Padding is applied to the escaped tag, so one that grows past four characters pushes the
    // rest of its line to the right. An offset of 64 prints as 0x000040.
    text += format("  block %-4s at 0x%06llX, %u bytes\n", escaped(block.tag).c_str(),
                   wide(block.offset), block.size);
  }
  if (info.blocksNotShown > 0)
    text += format("  %llu blocks not shown\n", wide(info.blocksNotShown));
  // Without both facts the text ends here, labels included. Settling a refused or failed file
  // clears them, and ticks also stays unset when no track held an event.
  if (!info.midiBytes || !info.ticks) return out(text);
  text += format("  %zu tracks, MIDI file of %llu bytes, %llu warnings\n", info.tracks.size(),
                 wide(*info.midiBytes), wide(info.warnings));
  for (const TrackInfo& track : info.tracks) {
    // printf needs a null-terminated string, which a string_view does not promise. The temporary
    // copy lives until the call has returned.
    text += format("  track %2d  channel %2d  from 0x%06X  %llu ticks  %.3f s  %s\n", track.slot,
                   track.channel, track.start, wide(track.ticks), track.seconds,
                   std::string(nameOf(track.end)).c_str());
    text += format("            %llu notes, %llu events\n", wide(track.notes), wide(track.events));
    if (track.loop) {
      text += format("            loop from tick %llu (%.3f s) to tick %llu (%.3f s)\n",
                     wide(track.loop->startTick), track.loop->startSeconds,
                     wide(track.loop->endTick), track.loop->endSeconds);
    }
  }
  // Sent before the labels, which go straight to `out`; text kept back until later would land
  // after them.
  out(text);
  labels([&](std::string_view name, uint32_t offset) {
    out(format("  label at 0x%06X  ", offset));
    forEachPiece(name, [&](std::string_view piece) { out(escaped(piece)); });
    out("\n");
  });
  // What was gathered so far has already gone out and would be printed twice.
  text.clear();
  if (info.labelsNotShown > 0)
    text += format("  %llu labels not shown\n", wide(info.labelsNotShown));
  // Reading `seconds` unchecked relies on it being set whenever `ticks` is, as the gatherer does.
  text += format("  length %llu ticks, %.3f s", wide(*info.ticks), *info.seconds);
  text += info.loopSeconds ? format(", loop of %.3f s\n", *info.loopSeconds) : ", no loop\n";
  out(text);
}

namespace {

// The labels of an Info.
LabelSource labelsOf(const Info& info) {
  // Holds a reference to the Info, not a copy, so the source must not outlive it. It yields only
  // the labels copied into the Info, which InfoGatherer::take fills in and settle alone does not.
  return [&info](const std::function<void(std::string_view, uint32_t)>& visit) {
    for (const LabelInfo& label : info.labels) visit(label.name, label.offset);
  };
}

}  // namespace

// Builds the same text as the streaming writer by appending each part, so here the whole result is
// held in memory.
std::string infoJson(const Info& info) {
  std::string text;
  writeInfoJson(info, labelsOf(info), [&text](std::string_view part) { text += part; });
  return text;
}

std::string infoText(const Info& info) {
  std::string text;
  writeInfoText(info, labelsOf(info), [&text](std::string_view part) { text += part; });
  return text;
}

}  // namespace tonvert
