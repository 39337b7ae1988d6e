// Runs tonvert and its baselines side by side on the workloads written by
// make_workloads and prints the median ratios. Each side is run alone, with
// its standard output going nowhere, and repeated until one sample of it
// lasts half a second or more; within a sample the sides take turns run by
// run, so a change in the machine's load touches both alike, and a ratio is
// the median of the ratios of the samples.
//
// Usage: compare <tonvert> <floor> <workload folder> [samples]

#include <fcntl.h>
#include <sched.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace {

constexpr double kSampleSeconds = 0.5;

struct Side {
  Side() = default;
  Side(std::string name, std::string folder, std::vector<std::string> args)
      : name(std::move(name)), folder(std::move(folder)), args(std::move(args)) {}

  std::string name;
  std::string folder;  // working directory
  std::vector<std::string> args;
  int runsPerSample = 1;
  std::vector<double> secondsPerRun;
  long peakKilobytes = 0;
};

[[noreturn]] void fail(const std::string& what) {
  std::fprintf(stderr, "compare: %s\n", what.c_str());
  std::exit(1);
}

uint64_t fileSize(const std::string& path) {
  struct stat info;
  if (::stat(path.c_str(), &info) != 0) fail("missing " + path);
  return static_cast<uint64_t>(info.st_size);
}

// One run of the side's command; returns its wall-clock seconds.
double runOnce(Side& side) {
  std::vector<char*> argv;
  for (std::string& arg : side.args) argv.push_back(arg.data());
  argv.push_back(nullptr);
  const auto start = std::chrono::steady_clock::now();
  const pid_t pid = ::fork();
  if (pid < 0) fail("fork failed");
  if (pid == 0) {
    const int null = ::open("/dev/null", O_WRONLY);
    if (::chdir(side.folder.c_str()) != 0 || null < 0 || ::dup2(null, STDOUT_FILENO) < 0) {
      ::_exit(127);
    }
    ::execv(argv[0], argv.data());
    ::_exit(127);
  }
  int status = 0;
  struct rusage usage;
  if (::wait4(pid, &status, 0, &usage) != pid) fail("wait4 failed");
  const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    fail(side.name + " did not exit with status 0 in " + side.folder);
  }
  side.peakKilobytes = std::max(side.peakKilobytes, usage.ru_maxrss);
  return elapsed.count();
}

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  const size_t n = values.size();
  return n % 2 == 1 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

// A sync and `pause` seconds of rest, after a run that leaves the machine busy.
void rest(double pause) {
  if (pause == 0) return;
  ::sync();
  std::this_thread::sleep_for(std::chrono::duration<double>(pause));
}

// A first run of each side (which also warms the page cache) fixes how many
// runs make one sample. Within a sample the sides take turns run by run, so
// that a change in the machine's speed, which here comes and goes within
// seconds, touches the sides of one sample alike. `pause`: for runs that
// leave the machine busy after they exit, with the write-back of a gigabyte
// of output and the return of as much memory (which slowed the next run here
// up to four times): each is followed by a sync and that many seconds of
// rest, so that every run starts on a machine at rest.
void measure(std::vector<Side*> sides, int samples, double pause = 0) {
  int most = 1;
  for (Side* side : sides) {
    side->runsPerSample = std::max(1, static_cast<int>(std::ceil(kSampleSeconds / runOnce(*side))));
    rest(pause);
    most = std::max(most, side->runsPerSample);
  }
  for (int i = 0; i < samples; ++i) {
    std::vector<double> total(sides.size(), 0.0);
    for (int run = 0; run < most; ++run) {
      for (size_t s = 0; s < sides.size(); ++s) {
        if (run >= sides[s]->runsPerSample) continue;
        total[s] += runOnce(*sides[s]);
        rest(pause);
      }
    }
    for (size_t s = 0; s < sides.size(); ++s) {
      sides[s]->secondsPerRun.push_back(total[s] / sides[s]->runsPerSample);
    }
  }
}

// The median over the samples of the ratio of one side's time to the other's
// in the same sample.
double medianRatio(const Side& measured, const Side& against) {
  std::vector<double> ratios;
  for (size_t i = 0; i < measured.secondsPerRun.size(); ++i) {
    ratios.push_back(measured.secondsPerRun[i] / against.secondsPerRun[i]);
  }
  return median(ratios);
}

std::string milliseconds(double seconds) {
  char text[32];
  std::snprintf(text, sizeof text, "%.1f ms", 1000 * seconds);
  return text;
}

int missed = 0;

void report(const std::string& workload, const std::string& measured, const std::string& against,
            double ratio, double target) {
  const bool met = ratio <= target;
  if (!met) ++missed;
  std::printf("%-34s %14s %14s %7.2f   <= %.1f %s\n", workload.c_str(), measured.c_str(),
              against.c_str(), ratio, target, met ? "" : "  MISSED");
  std::fflush(stdout);
}

void reportTimes(const std::string& workload, const Side& measured, const Side& against,
                 double target) {
  report(workload, milliseconds(median(measured.secondsPerRun)),
         milliseconds(median(against.secondsPerRun)), medianRatio(measured, against), target);
}

std::string outputOf(const std::string& input) {
  return input.substr(0, input.rfind('.')) + ".mid";
}

// tonvert over `inputs` in `folder`, and the floor doing the same file work:
// its output sizes are taken from a first run of tonvert.
struct Pair {
  Side tonvert;
  Side floor;
};

struct Programs {
  std::string tonvert;
  std::string floor;
};

Pair tonvertAndFloor(const Programs& bin, const std::string& folder,
                     const std::vector<std::string>& inputs) {
  Pair pair;
  pair.tonvert = {"tonvert", folder, {bin.tonvert}};
  pair.tonvert.args.insert(pair.tonvert.args.end(), inputs.begin(), inputs.end());
  runOnce(pair.tonvert);
  pair.floor = {
      "floor", folder, {bin.floor, std::to_string(fileSize(folder + "/tonvert.log.txt"))}};
  for (const std::string& input : inputs) {
    const std::string output = outputOf(input);
    pair.floor.args.insert(pair.floor.args.end(),
                           {input, output, std::to_string(fileSize(folder + "/" + output))});
  }
  return pair;
}

int cores() {
  cpu_set_t set;
  return ::sched_getaffinity(0, sizeof set, &set) == 0 ? CPU_COUNT(&set) : 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 4 || argc > 5) {
    std::fputs("usage: compare <tonvert> <floor> <workload folder> [samples]\n", stderr);
    return 1;
  }
  const Programs bin{argv[1], argv[2]};
  const std::string root = argv[3];
  const int samples = argc == 5 ? std::max(1, std::atoi(argv[4])) : 5;
  std::printf("Median ratios of %d samples of at least %.1f s a side, runs alternating, %d cores\n",
              samples, kSampleSeconds, cores());
  std::printf("%-34s %14s %14s %7s   target\n", "workload", "tonvert", "baseline", "ratio");

  std::vector<std::string> batch;
  for (int i = 0; i < 2000; ++i) {
    char name[32];
    std::snprintf(name, sizeof name, "seq%04d.rseq", i);
    batch.push_back(name);
  }
  Pair batchRun = tonvertAndFloor(bin, root + "/batch", batch);
  measure({&batchRun.tonvert, &batchRun.floor}, samples);
  reportTimes("batch: 2000 files / floor", batchRun.tonvert, batchRun.floor, 1.5);

  Pair big = tonvertAndFloor(bin, root + "/big1", {"big.rseq"});
  measure({&big.tonvert, &big.floor}, samples);
  reportTimes("big: 30 MB stream / floor", big.tonvert, big.floor, 2.0);
  const uint64_t inputAndOutput =
      fileSize(root + "/big1/big.rseq") + fileSize(root + "/big1/big.mid");
  char sizes[64];
  std::snprintf(sizes, sizeof sizes, "%.1f MB", big.tonvert.peakKilobytes / 1024.0);
  char inOut[64];
  std::snprintf(inOut, sizeof inOut, "%.1f MB", inputAndOutput / 1048576.0);
  report("big: peak memory / (input+output)", sizes, inOut,
         big.tonvert.peakKilobytes * 1024.0 / static_cast<double>(inputAndOutput), 3.0);

  const std::string held = root + "/held";
  for (const std::string shape : {"long-notes", "far-ends"}) {
    Side shaped{"tonvert", held, {bin.tonvert, shape + ".rseq"}};
    Side benign{"tonvert", held, {bin.tonvert, shape + "-benign.rseq"}};
    measure({&shaped, &benign}, samples);
    reportTimes("held notes: " + shape + " / benign", shaped, benign, 1.5);
  }

  Pair warnings = tonvertAndFloor(bin, root + "/warnings", {"unknown.rseq"});
  measure({&warnings.tonvert, &warnings.floor}, samples);
  reportTimes("warnings: 5 MB unknown / floor", warnings.tonvert, warnings.floor, 2.0);

  std::vector<Side> growth;
  for (int scale : {1, 4, 16}) {
    growth.push_back({"tonvert", root + "/big" + std::to_string(scale), {bin.tonvert, "big.rseq"}});
  }
  measure({&growth[0], &growth[1], &growth[2]}, samples, 1.0);
  const double unitTime = median(growth[0].secondsPerRun);
  const double unitSize = static_cast<double>(fileSize(growth[0].folder + "/big.rseq"));
  for (int i : {1, 2}) {
    const double time = median(growth[i].secondsPerRun);
    const double size = static_cast<double>(fileSize(growth[i].folder + "/big.rseq"));
    const std::string scale = i == 1 ? "4" : "16";
    report("growth: big x" + scale + " / (" + scale + " x big)", milliseconds(time),
           milliseconds(unitTime * size / unitSize),
           medianRatio(growth[i], growth[0]) * unitSize / size, 1.2);
  }
  std::printf(missed == 0 ? "All targets met.\n" : "%d targets missed.\n", missed);
  return missed == 0 ? 0 : 2;
}
