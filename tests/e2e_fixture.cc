/*
 * Gives each test a temporary folder and runs the tonvert executable inside it, so relative names,
 * the log and the outputs resolve there. convert() chains the helpers: it writes song.rseq, runs
 * tonvert(), then collects the log and song.mid. They share only dir_, which SetUp() must fill
 * before a helper is used and whose tree TearDown() deletes.
 */
#include "e2e_fixture.h"

#include <stdlib.h>

#include <algorithm>
#include <fstream>
#include <iterator>

namespace tonvert::testing {

void E2eTest::SetUp() {
  std::string pattern = (std::filesystem::temp_directory_path() / "tonvert-e2e-XXXXXX").string();
  // mkdtemp() replaces the X's in the string itself, so pattern holds the real folder name only
  // after this call.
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
  // A file that cannot be opened reads as empty; exists() tells the two apart.
  return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

bool E2eTest::exists(const std::string& name) const {
  // Asks about the link itself, so a symbolic link with no target still counts as existing.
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

ProcessResult E2eTest::tonvert(const std::vector<std::string>& args, ProcessOptions options,
                               const std::string& standardError) const {
  std::vector<std::string> argv = {TONVERT_BINARY};
  argv.insert(argv.end(), args.begin(), args.end());
  options.workingDirectory = dir_.string();
  ProcessResult result = runProcess(argv, options);
  EXPECT_FALSE(result.timedOut);
  EXPECT_EQ(result.signal, 0);
  EXPECT_EQ(result.standardError, standardError);
  return result;
}

Conversion E2eTest::convert(const Bytes& rseq, const std::vector<std::string>& options) {
  writeFile("song.rseq", rseq);
  std::vector<std::string> args = options;
  args.push_back("song.rseq");
  Conversion conversion;
  conversion.run = tonvert(args);
  conversion.log = log();
  // An earlier song.mid is not removed first, so after a refused conversion this holds the old
  // content.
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
