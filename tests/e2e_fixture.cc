#include "e2e_fixture.h"

#include <stdlib.h>

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <fstream>
#include <iterator>

namespace tonvert::testing {

Bytes concat(const std::vector<Bytes>& parts) {
  Bytes out;
  for (const Bytes& part : parts) out.insert(out.end(), part.begin(), part.end());
  return out;
}

std::string format(const char* pattern, ...) {
  va_list args;
  va_start(args, pattern);
  char buffer[512];
  const int length = std::vsnprintf(buffer, sizeof buffer, pattern, args);
  va_end(args);
  return std::string(buffer, static_cast<size_t>(std::clamp(length, 0, 511)));
}

Bytes labelRecord(uint32_t key, const std::string& name) {
  return ByteWriter().be32(key).be32(static_cast<uint32_t>(name.size())).raw(name).bytes();
}

Bytes dataBlock(const Bytes& stream) {
  return ByteWriter()
      .tag("DATA")
      .be32(12 + static_cast<uint32_t>(stream.size()))
      .be32(12)
      .raw(stream)
      .bytes();
}

Bytes midiFileOf(const std::vector<Bytes>& bodies) {
  ByteWriter file;
  file.tag("MThd").be32(6).be16(1).be16(static_cast<uint16_t>(bodies.size())).be16(96);
  for (const Bytes& body : bodies)
    file.tag("MTrk").be32(static_cast<uint32_t>(body.size())).raw(body);
  return file.bytes();
}

std::string decodingLog(const std::string& log) {
  static const std::string kBegin = "  Begin decoding...\n";
  const size_t at = log.find(kBegin);
  return at == std::string::npos ? "" : log.substr(at + kBegin.size());
}

std::string plainContainerLog(const std::string& name, uint32_t streamSize) {
  const uint32_t dataSize = 12 + (streamSize + 3) / 4 * 4;
  const std::string mid = name.substr(0, name.rfind('.')) + ".mid";
  return name + ":\n" +
         "  State reset successfully\n"
         "  Attempting to read RSEQ chunk...\n"
         "  RSEQ chunk OK\n"
         "    Chunk ID          = 0x51455352\n"
         "    Chunk Magic       = 0xFEFF0100\n"
         "    Chunk size        = " +
         std::to_string(16 + dataSize) +
         " bytes\n"
         "    Chunk header size = 16 bytes\n"
         "    Chunk block count = 1 blocks\n"
         "  Have DATA chunk\n"
         "    Chunk ID     = 0x41544144\n"
         "    Chunk size   = " +
         std::to_string(dataSize) +
         " bytes\n"
         "    Chunk offset = 12 bytes (relative)\n"
         "    Seq. offset  = 28 bytes (absolute)\n"
         "  Writing to " +
         mid +
         "\n"
         "  Begin decoding...\n";
}

void E2eTest::SetUp() {
  std::string pattern = (std::filesystem::temp_directory_path() / "tonvert-e2e-XXXXXX").string();
  ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
  dir_ = pattern;
}

void E2eTest::TearDown() {
  std::error_code ignored;
  std::filesystem::remove_all(dir_, ignored);
}

void E2eTest::writeFile(const std::string& name, const Bytes& content) const {
  std::ofstream out(path(name), std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(content.data()),
            static_cast<std::streamsize>(content.size()));
  ASSERT_TRUE(out.good()) << name;
}

Bytes E2eTest::readFile(const std::string& name) const {
  std::ifstream in(path(name), std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

bool E2eTest::exists(const std::string& name) const {
  return std::filesystem::exists(std::filesystem::symlink_status(path(name)));
}

std::string E2eTest::log() const {
  const Bytes bytes = readFile("tonvert.log.txt");
  return std::string(bytes.begin(), bytes.end());
}

std::vector<std::string> E2eTest::listing(const std::string& folder) const {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(path(folder))) {
    names.push_back(entry.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

ProcessResult E2eTest::tonvert(const std::vector<std::string>& args, ProcessOptions options) const {
  std::vector<std::string> argv = {TONVERT_BINARY};
  argv.insert(argv.end(), args.begin(), args.end());
  options.workingDirectory = dir_.string();
  ProcessResult result = runProcess(argv, options);
  EXPECT_FALSE(result.timedOut);
  EXPECT_EQ(result.signal, 0);
  EXPECT_EQ(result.standardError, "");
  return result;
}

Conversion E2eTest::convert(const Bytes& rseq, const std::vector<std::string>& options) {
  writeFile("song.rseq", rseq);
  std::vector<std::string> args = options;
  args.push_back("song.rseq");
  Conversion conversion;
  conversion.run = tonvert(args);
  conversion.log = log();
  if (exists("song.mid")) conversion.midi = readFile("song.mid");
  // A test may have put something else there to see it left alone.
  static const Bytes kMidiStart = {'M', 'T', 'h', 'd'};
  if (conversion.midi.size() >= kMidiStart.size() &&
      std::equal(kMidiStart.begin(), kMidiStart.end(), conversion.midi.begin())) {
    conversion.parsed = readMidiFile(conversion.midi);
  }
  return conversion;
}

}  // namespace tonvert::testing
