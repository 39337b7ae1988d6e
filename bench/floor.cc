// The floor of the whole-process comparison: only the file work a conversion
// cannot avoid. For each input: one read of the whole file, then a temporary
// file beside the output written in one write with as many bytes as the
// output is to have, renamed over the output. Then one log file with as many
// bytes as the conversion log had.
//
// Usage: floor <log bytes> [<input> <output> <output bytes>]...

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

[[noreturn]] void fail(const std::string& what) {
  std::perror(("floor: " + what).c_str());
  std::exit(1);
}

void writeFile(const std::string& path, const std::vector<uint8_t>& bytes, size_t size) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (fd < 0 || ::write(fd, bytes.data(), size) != static_cast<ssize_t>(size) || ::close(fd) != 0) {
    fail(path);
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2 || (argc - 2) % 3 != 0) {
    std::fputs("usage: floor <log bytes> [<input> <output> <output bytes>]...\n", stderr);
    return 1;
  }
  std::vector<uint8_t> input;
  std::vector<uint8_t> output;
  for (int i = 2; i < argc; i += 3) {
    const int fd = ::open(argv[i], O_RDONLY | O_CLOEXEC);
    struct stat info;
    if (fd < 0 || ::fstat(fd, &info) != 0) fail(argv[i]);
    input.resize(static_cast<size_t>(info.st_size));
    if (::read(fd, input.data(), input.size()) != info.st_size) fail(argv[i]);
    ::close(fd);

    const std::string target = argv[i + 1];
    const std::string temporary = target + ".floor.tmp";
    const size_t size = std::strtoull(argv[i + 2], nullptr, 10);
    if (output.size() < size) output.resize(size);
    writeFile(temporary, output, size);
    if (::rename(temporary.c_str(), target.c_str()) != 0) fail(target);
  }
  const size_t logSize = std::strtoull(argv[1], nullptr, 10);
  if (output.size() < logSize) output.resize(logSize);
  writeFile("floor.log.txt", output, logSize);
  return 0;
}
