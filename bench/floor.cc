// The floor of the whole-process comparison: only the file work a conversion
// cannot avoid. For each input: the whole file read into one buffer, kept for
// the next input; then a temporary file beside the output (so on its file
// system) with as many bytes as the output is to have, renamed over the
// output. Then the log the same way. The bytes written come from one buffer
// of at most 4 MiB, filled once and written again and again: a converter
// needs no memory the size of its output, so neither does its floor.
//
// Usage: floor <log bytes> [<input> <output> <output bytes>]...

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

namespace {

constexpr size_t kFillerBytes = 4 << 20;
constexpr int kFillersPerWrite = 8;

[[noreturn]] void fail(const std::string& what) {
  std::perror(("floor: " + what).c_str());
  std::exit(1);
}

// Grows without initialising its bytes, which the reads overwrite.
struct InputBuffer {
  std::unique_ptr<uint8_t[]> bytes;
  size_t capacity = 0;
};

void readWhole(const char* path, InputBuffer& buffer) {
  const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
  struct stat info;
  if (fd < 0 || ::fstat(fd, &info) != 0) fail(path);
  const auto size = static_cast<size_t>(info.st_size);
  if (buffer.capacity < size) {
    buffer.bytes.reset(new uint8_t[size]);
    buffer.capacity = size;
  }
  for (size_t done = 0; done < size;) {
    const ssize_t n = ::read(fd, buffer.bytes.get() + done, size - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) fail(path);
    done += static_cast<size_t>(n);
  }
  ::close(fd);
}

void writeReplacement(const std::string& target, const std::vector<uint8_t>& filler,
                      uint64_t size) {
  const std::string temporary = target + ".floor.tmp";
  const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (fd < 0) fail(temporary);
  iovec pieces[kFillersPerWrite];
  for (uint64_t left = size; left > 0;) {
    int count = 0;
    for (uint64_t planned = 0; count < kFillersPerWrite && planned < left; ++count) {
      const size_t piece = std::min<uint64_t>(filler.size(), left - planned);
      pieces[count] = {const_cast<uint8_t*>(filler.data()), piece};
      planned += piece;
    }
    const ssize_t n = ::writev(fd, pieces, count);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) fail(temporary);
    left -= static_cast<uint64_t>(n);
  }
  if (::close(fd) != 0) fail(temporary);
  if (::rename(temporary.c_str(), target.c_str()) != 0) fail(target);
}

uint64_t byteCount(const char* text) { return std::strtoull(text, nullptr, 10); }

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2 || (argc - 2) % 3 != 0) {
    std::fputs("usage: floor <log bytes> [<input> <output> <output bytes>]...\n", stderr);
    return 1;
  }
  const uint64_t logSize = byteCount(argv[1]);
  uint64_t largest = logSize;
  for (int i = 2; i < argc; i += 3) largest = std::max(largest, byteCount(argv[i + 2]));
  const std::vector<uint8_t> filler(
      std::min<uint64_t>(std::max<uint64_t>(largest, 1), kFillerBytes), 0x5A);

  InputBuffer input;
  for (int i = 2; i < argc; i += 3) {
    readWhole(argv[i], input);
    writeReplacement(argv[i + 1], filler, byteCount(argv[i + 2]));
  }
  writeReplacement("floor.log.txt", filler, logSize);
  return 0;
}
