// embed IN.rseq OUT.mid: converts IN through the tonvert library and writes
// OUT, printing what the tonvert program prints for IN on standard output and
// what it logs on standard error. Exit status as the program's: 0 converted
// completely, 2 not converted or cut short. As the program does, it never
// writes over IN, and OUT is put in place only once it is written whole: a
// temporary in OUT's folder, renamed onto it.
#include <fcntl.h>
#include <sys/stat.h>
#include <tonvert/tonvert.h>
#include <unistd.h>

#include <cstdio>
#include <iostream>
#include <string>
#include <vector>

int main(int argc, char** argv) {
  if (argc != 3) {
    std::cerr << "usage: embed IN.rseq OUT.mid\n";
    return 1;
  }
  const std::string target = argv[2];
  std::cout << argv[1] << ":\n";
  const int in = ::open(argv[1], O_RDONLY | O_CLOEXEC);
  struct stat input, output;
  const bool regular = in >= 0 && ::fstat(in, &input) == 0 && S_ISREG(input.st_mode);
  std::vector<uint8_t> rseq;
  uint8_t block[1 << 16];
  ssize_t n = 0;
  while (regular && (n = ::read(in, block, sizeof block)) > 0) {
    rseq.insert(rseq.end(), block, block + n);
  }
  if (in >= 0) ::close(in);
  if (!regular || n < 0) {
    std::cout << "  Couldn't open file\n";
    return 2;
  }
  if (::stat(target.c_str(), &output) == 0 && output.st_dev == input.st_dev &&
      output.st_ino == input.st_ino) {
    std::cout << "  Output would overwrite the input\n";
    return 2;
  }
  tonvert::Options options;
  options.outputName = target;
  const tonvert::Conversion result = tonvert::convert(rseq, argv[1], options);
  std::cout << result.output;
  std::cerr << argv[1] << ":\n" << result.log;
  if (!result.converted) return 2;

  const std::string temporary =
      target.substr(0, target.rfind('/') + 1) + ".embed-" + std::to_string(::getpid()) + ".tmp";
  const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
  if (fd < 0) {
    std::cout << "  Cannot open output Midi file\n";
    return 2;
  }
  size_t done = 0;
  for (ssize_t written;
       done < result.midi.size() &&
       (written = ::write(fd, result.midi.data() + done, result.midi.size() - done)) > 0;) {
    done += static_cast<size_t>(written);
  }
  if (::close(fd) != 0 || done < result.midi.size() ||
      std::rename(temporary.c_str(), target.c_str()) != 0) {
    ::unlink(temporary.c_str());
    std::cout << "  Cannot write output Midi file\n";
    return 2;
  }
  return result.complete ? 0 : 2;
}
