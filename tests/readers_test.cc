// Independent readers: every produced file (the feature samples, the bundled
// example and 150 random sequences, each with and without "-i" and "-d") is
// read by two MIDI readers that nobody here wrote, midicsv and Python's mido.
// Accepting a file is not enough: the events each lists per track, with
// absolute ticks, must equal those our own checker reads from the same file.
//
// All three listings use one line per event, "TICK KIND FIELDS": note_on,
// note_off, polytouch and control_change with channel and two data bytes;
// program_change and aftertouch with channel and one; pitchwheel with
// channel and the 14-bit value; "meta TYPE HEX" with the type and the
// contents of a meta event in hexadecimal.

#include <gtest/gtest.h>
#include <unistd.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "support/bytes.h"
#include "support/conversion_check.h"
#include "support/midi_check.h"
#include "support/rseq_samples.h"
#include "support/run_process.h"
#include "support/temp_folder.h"

namespace tonvert::testing {
namespace {

constexpr const char* kPython = "/usr/bin/python3";  // Debian's, where python3-mido installs

struct Listing {
  std::string header;  // "FORMAT TRACKS DIVISION"
  std::vector<std::vector<std::string>> tracks;
};

// Bytes as the listings spell them (mido_events.py, and so midicsv's too):
// lower-case hex digits, no spaces.
std::string midoHex(std::span<const uint8_t> bytes) {
  std::string text;
  for (const char c : hex(bytes)) {
    if (c != ' ') text += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  }
  return text;
}

std::string describe(const CheckedEvent& event) {
  std::string line = std::to_string(event.tick);
  if (event.status == 0xFF) {
    char type[16];
    std::snprintf(type, sizeof type, " meta %02x ", event.metaType);
    line += type;
    line += midoHex(event.data);
    return line;
  }
  if (event.status >= 0xF0) {
    line += " sysex ";
    line += midoHex(event.data);
    return line;
  }
  static const std::map<int, std::string> kKinds = {
      {0x80, "note_off"},       {0x90, "note_on"},    {0xA0, "polytouch"}, {0xB0, "control_change"},
      {0xC0, "program_change"}, {0xD0, "aftertouch"}, {0xE0, "pitchwheel"}};
  line += ' ';
  line += kKinds.at(event.status & 0xF0);
  line += ' ';
  line += std::to_string(event.status & 0x0F);
  if ((event.status & 0xF0) == 0xE0) {
    line += ' ';
    line += std::to_string(event.data[0] | event.data[1] << 7);
    return line;
  }
  for (uint8_t byte : event.data) {
    line += ' ';
    line += std::to_string(byte);
  }
  return line;
}

Listing ownListing(const std::vector<uint8_t>& midi) {
  CheckedMidi file;
  const std::string fault = checkMidiFile(midi, file);
  EXPECT_EQ(fault, "");
  Listing listing;
  listing.header = std::to_string(file.tracks.size());
  listing.header.insert(0, "1 ");
  listing.header += " 96";
  for (const auto& track : file.tracks) {
    std::vector<std::string>& lines = listing.tracks.emplace_back();
    for (const CheckedEvent& event : track) lines.push_back(describe(event));
  }
  return listing;
}

// midicsv's strings: in double quotes, a quote doubled, a backslash doubled,
// other bytes either as they are or as a backslash and three octal digits.
std::string unquote(const std::string& field) {
  std::string bytes;
  for (size_t i = 1; i + 1 < field.size(); ++i) {
    if (field[i] == '"') {
      ++i;  // the first of a doubled quote
    } else if (field[i] == '\\' && field[i + 1] == '\\') {
      ++i;
    } else if (field[i] == '\\') {
      bytes.push_back(static_cast<char>(std::stoi(field.substr(i + 1, 3), nullptr, 8)));
      i += 3;
      continue;
    }
    bytes.push_back(field[i]);
  }
  return bytes;
}

std::string withSpaces(std::string fields) {
  for (size_t at = fields.find(", "); at != std::string::npos; at = fields.find(", ", at)) {
    fields.erase(at, 1);
  }
  return fields;
}

const std::map<std::string, std::string> kMidicsvChannelKinds = {
    {"Note_off_c", "note_off"},         {"Note_on_c", "note_on"},
    {"Poly_aftertouch_c", "polytouch"}, {"Control_c", "control_change"},
    {"Program_c", "program_change"},    {"Channel_aftertouch_c", "aftertouch"},
    {"Pitch_bend_c", "pitchwheel"}};
const std::map<std::string, uint8_t> kMidicsvTextTypes = {
    {"Text_t", 0x01},  {"Copyright_t", 0x02}, {"Title_t", 0x03},    {"Instrument_name_t", 0x04},
    {"Lyric_t", 0x05}, {"Marker_t", 0x06},    {"Cue_point_t", 0x07}};

// One record of midicsv's output: "TRACK, TICK, TYPE[, FIELDS]".
void addMidicsvRecord(const std::string& record, Listing& listing) {
  std::string fields[3];
  size_t at = 0;
  for (std::string& field : fields) {
    const size_t comma = record.find(", ", at);
    field = record.substr(at, comma == std::string::npos ? std::string::npos : comma - at);
    at = comma == std::string::npos ? record.size() : comma + 2;
  }
  const std::string& type = fields[2];
  const std::string rest = record.substr(at);
  if (type == "Header") {
    listing.header = withSpaces(rest);
    return;
  }
  if (type == "End_of_file") return;
  const size_t track = std::stoul(fields[0]) - 1;
  if (listing.tracks.size() <= track) listing.tracks.resize(track + 1);
  if (type == "Start_track") return;
  std::string line = fields[1] + " ";
  if (const auto kind = kMidicsvChannelKinds.find(type); kind != kMidicsvChannelKinds.end()) {
    line += kind->second + " " + withSpaces(rest);
  } else if (const auto text = kMidicsvTextTypes.find(type); text != kMidicsvTextTypes.end()) {
    const std::string bytes = unquote(rest);
    char meta[16];
    std::snprintf(meta, sizeof meta, "meta %02x ", text->second);
    line += meta + midoHex(std::span(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()));
  } else if (type == "Tempo") {
    const unsigned long tempo = std::stoul(rest);
    const uint8_t bytes[] = {static_cast<uint8_t>(tempo >> 16), static_cast<uint8_t>(tempo >> 8),
                             static_cast<uint8_t>(tempo)};
    line += "meta 51 " + midoHex(bytes);
  } else if (type == "End_track") {
    line += "meta 2f ";
  } else {
    line += "unknown " + record;
  }
  listing.tracks[track].push_back(line);
}

// Runs a reader whose output gives each file as a line "file <path>" followed
// by the file's own lines, which `addLine` adds to that file's listing.
std::map<std::string, Listing> listingsByFile(
    const std::string& reader, const std::vector<std::string>& argv,
    const std::function<void(const std::string&, Listing&)>& addLine) {
  const ProcessResult run = runProcess(argv);
  EXPECT_EQ(run.exitStatus, 0) << run.standardError;
  std::map<std::string, Listing> listings;
  Listing* listing = nullptr;
  std::istringstream lines(run.standardOutput);
  for (std::string line; std::getline(lines, line);) {
    if (line.rfind("file ", 0) == 0) {
      listing = &listings[line.substr(5)];
    } else if (listing == nullptr) {
      ADD_FAILURE() << reader << ": " << line;
    } else {
      addLine(line, *listing);
    }
  }
  return listings;
}

// midicsv on every file named, through one shell; returns the listings by path.
std::map<std::string, Listing> midicsvListings(const std::string& midicsv,
                                               const std::vector<std::string>& paths) {
  std::vector<std::string> argv = {
      "/bin/sh", "-c", "for f do echo \"file $f\"; \"$0\" \"$f\" || echo \"error $?\"; done",
      midicsv};
  argv.insert(argv.end(), paths.begin(), paths.end());
  return listingsByFile("midicsv", argv, [](const std::string& line, Listing& listing) {
    if (line.rfind("error ", 0) == 0) {
      ADD_FAILURE() << "midicsv: " << line;
    } else {
      addMidicsvRecord(line, listing);
    }
  });
}

// mido_events.py lists every file named; returns the listings by path.
std::map<std::string, Listing> midoListings(const std::vector<std::string>& paths) {
  std::vector<std::string> argv = {kPython, TONVERT_MIDO_EVENTS};
  argv.insert(argv.end(), paths.begin(), paths.end());
  return listingsByFile("mido_events.py", argv, [](const std::string& line, Listing& listing) {
    if (line.rfind("header ", 0) == 0) {
      listing.header = line.substr(7);
    } else if (line.rfind("track ", 0) == 0) {
      listing.tracks.emplace_back();
    } else if (line.rfind("error ", 0) == 0 || listing.tracks.empty()) {
      listing.header = line;
    } else {
      listing.tracks.back().push_back(line);
    }
  });
}

// Where two listings first differ, or an empty string.
std::string firstDifference(const Listing& ours, const Listing& theirs) {
  if (ours.header != theirs.header)
    return "header: ours \"" + ours.header + "\", theirs \"" + theirs.header + "\"";
  for (size_t t = 0; t < std::max(ours.tracks.size(), theirs.tracks.size()); ++t) {
    const std::vector<std::string> none;
    const auto& a = t < ours.tracks.size() ? ours.tracks[t] : none;
    const auto& b = t < theirs.tracks.size() ? theirs.tracks[t] : none;
    for (size_t e = 0; e < std::max(a.size(), b.size()); ++e) {
      const std::string x = e < a.size() ? a[e] : "(nothing)";
      const std::string y = e < b.size() ? b[e] : "(nothing)";
      if (x != y) {
        return "track " + std::to_string(t) + ", event " + std::to_string(e) + ": ours \"" + x +
               "\", theirs \"" + y + "\"";
      }
    }
  }
  return "";
}

std::string findInPath(const std::string& program) {
  const char* path = std::getenv("PATH");
  std::istringstream folders(path == nullptr ? "" : path);
  for (std::string folder; std::getline(folders, folder, ':');) {
    const std::string candidate = folder + "/" + program;
    if (::access(candidate.c_str(), X_OK) == 0) return candidate;
  }
  return "";
}

bool midoAvailable() {
  if (::access(kPython, X_OK) != 0) return false;
  return runProcess({kPython, "-c", "import mido"}).exitStatus == 0;
}

TEST(IndependentReadersTest, ListTheSameEventsAsOurChecker) {
  const std::string midicsv = findInPath("midicsv");
  if (midicsv.empty() || !midoAvailable()) {
    GTEST_SKIP() << "needs midicsv and " << kPython << " with mido (Debian: midicsv python3-mido)";
  }
  std::vector<std::pair<std::string, std::vector<uint8_t>>> inputs;
  for (const SampleFile& sample : featureSamples()) inputs.emplace_back(sample.name, sample.rseq);
  std::ifstream demo(TONVERT_DEMO_RSEQ, std::ios::binary);
  inputs.emplace_back("demo", std::vector<uint8_t>(std::istreambuf_iterator<char>(demo), {}));
  ASSERT_GT(inputs.back().second.size(), 16u) << TONVERT_DEMO_RSEQ;
  for (uint32_t seed = 1; seed <= 150; ++seed) {
    inputs.emplace_back("random-" + std::to_string(seed), randomSequence(seed));
  }

  TempFolder folder;
  std::vector<std::string> paths;
  std::map<std::string, Listing> ours;
  ConversionResult conversion;
  for (const auto& [name, rseq] : inputs) {
    for (int options = 0; options < 4; ++options) {
      const std::string path = folder / (name + "-" + std::to_string(options) + ".mid");
      ASSERT_EQ(checkConversion(fuzzInput(options & 1, options & 2, rseq), conversion), "") << path;
      folder.write(std::filesystem::path(path).filename(), conversion.midi);
      ours[path] = ownListing(conversion.midi);
      paths.push_back(path);
    }
  }

  const std::map<std::string, std::map<std::string, Listing>> readers = {
      {"midicsv", midicsvListings(midicsv, paths)}, {"mido", midoListings(paths)}};
  for (const auto& [reader, listings] : readers) {
    for (const std::string& path : paths) {
      const auto theirs = listings.find(path);
      ASSERT_NE(theirs, listings.end()) << reader << " listed no " << path;
      EXPECT_EQ(firstDifference(ours[path], theirs->second), "") << reader << ", " << path;
    }
  }
}

}  // namespace
}  // namespace tonvert::testing
