// Runs tonvert and its baselines side by side on the workloads written by
// make_workloads and prints the median ratios. Each side is run alone, with
// its standard output going nowhere, and repeated until one sample of it
// lasts half a second or more; within a sample the sides take turns run by
// run, so a change in the machine's load touches both alike, and a ratio is
// the median of the ratios of the samples.
//
// Usage: compare <tonvert> <floor> <workload folder> [samples]
//   tonvert against the floor and its benign baselines, with targets.
// Usage: compare --builds <old tonvert> <new tonvert> <floor> <workload folder> [rounds]
//   two builds of tonvert and the floor taking turns (bench/compare-builds.sh).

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
#include <cstring>
#include <fstream>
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

// One run of the side's command; returns its wall-clock seconds. A forked
// child starts with this process's resident size as its peak, so this
// process keeps no large data while it runs others.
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
// runs make one sample; the first `alike` sides (builds of one program) all
// take the most of theirs, so that their samples are alike. Within a sample
// the sides take turns run by run, so that a change in the machine's speed,
// which here comes and goes within seconds, touches the sides of one sample
// alike; each turn starts one side later than the turn before, so that no
// side always runs right after the same other. `pause`: for runs that
// leave the machine busy after they exit, with the write-back of a gigabyte
// of output and the return of as much memory (which slowed the next run here
// up to four times): each is followed by a sync and that many seconds of
// rest, so that every run starts on a machine at rest.
void measure(std::vector<Side*> sides, int samples, double pause = 0, size_t alike = 1) {
  for (Side* side : sides) {
    side->runsPerSample = std::max(1, static_cast<int>(std::ceil(kSampleSeconds / runOnce(*side))));
    rest(pause);
  }
  int alikeRuns = 1;
  for (size_t s = 0; s < alike && s < sides.size(); ++s) {
    alikeRuns = std::max(alikeRuns, sides[s]->runsPerSample);
  }
  int most = alikeRuns;
  for (size_t s = 0; s < sides.size(); ++s) {
    if (s < alike) sides[s]->runsPerSample = alikeRuns;
    most = std::max(most, sides[s]->runsPerSample);
  }
  size_t turn = 0;
  for (int i = 0; i < samples; ++i) {
    std::vector<double> total(sides.size(), 0.0);
    for (int run = 0; run < most; ++run, ++turn) {
      for (size_t k = 0; k < sides.size(); ++k) {
        const size_t s = (turn + k) % sides.size();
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

std::vector<std::string> batchNames() {
  std::vector<std::string> batch;
  for (int i = 0; i < 2000; ++i) {
    char name[32];
    std::snprintf(name, sizeof name, "seq%04d.rseq", i);
    batch.push_back(name);
  }
  return batch;
}

std::string megabytes(double bytes) {
  char text[32];
  std::snprintf(text, sizeof text, "%.1f MB", bytes / 1048576.0);
  return text;
}

// The peak memory of one long stream's conversion against its input and output.
void reportPeak(const std::string& workload, const Pair& pair, const std::string& input) {
  const std::string path = pair.tonvert.folder + "/" + input;
  const double inputAndOutput = static_cast<double>(fileSize(path) + fileSize(outputOf(path)));
  const double peak = pair.tonvert.peakKilobytes * 1024.0;
  report(workload + ": peak memory / (input+output)", megabytes(peak), megabytes(inputAndOutput),
         peak / inputAndOutput, 3.0);
}

int compareWithFloor(const Programs& bin, const std::string& root, int samples) {
  std::printf("Median ratios of %d samples of at least %.1f s a side, runs alternating, %d cores\n",
              samples, kSampleSeconds, cores());
  std::printf("%-34s %14s %14s %7s   target\n", "workload", "tonvert", "baseline", "ratio");

  Pair batchRun = tonvertAndFloor(bin, root + "/batch", batchNames());
  measure({&batchRun.tonvert, &batchRun.floor}, samples);
  reportTimes("batch: 2000 files / floor", batchRun.tonvert, batchRun.floor, 1.5);

  Pair big = tonvertAndFloor(bin, root + "/big1", {"big.rseq"});
  measure({&big.tonvert, &big.floor}, samples);
  reportTimes("big: 30 MB stream / floor", big.tonvert, big.floor, 2.0);
  reportPeak("big", big, "big.rseq");

  Pair music = tonvertAndFloor(bin, root + "/music", {"music.rseq"});
  measure({&music.tonvert, &music.floor}, samples);
  reportTimes("music: 30 MB random / floor", music.tonvert, music.floor, 2.0);
  reportPeak("music", music, "music.rseq");

  const std::string held = root + "/held";
  for (const std::string shape : {"long-notes", "far-ends", "alternating"}) {
    Side shaped{"tonvert", held, {bin.tonvert, shape + ".rseq"}};
    Side benign{"tonvert", held, {bin.tonvert, shape + "-benign.rseq"}};
    measure({&shaped, &benign}, samples);
    reportTimes("held notes: " + shape + " / benign", shaped, benign, 1.5);
  }

  Side labelled{"tonvert", root + "/labels", {bin.tonvert, "everywhere.rseq"}};
  Side unlabelled{"tonvert", root + "/labels", {bin.tonvert, "none.rseq"}};
  measure({&labelled, &unlabelled}, samples);
  reportTimes("labels everywhere / no labels", labelled, unlabelled, 3.0);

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

// A 64-bit FNV-1a hash of each output, read a megabyte at a time.
std::vector<uint64_t> hashOutputs(const std::string& folder,
                                  const std::vector<std::string>& inputs) {
  std::vector<uint64_t> hashes;
  std::vector<char> chunk(1 << 20);
  for (const std::string& input : inputs) {
    const std::string path = folder + "/" + outputOf(input);
    std::ifstream in(path, std::ios::binary);
    if (!in) fail("missing " + path);
    uint64_t hash = 14695981039346656037u;
    while (in.read(chunk.data(), static_cast<std::streamsize>(chunk.size())) || in.gcount() > 0) {
      for (std::streamsize i = 0; i < in.gcount(); ++i) {
        hash = (hash ^ static_cast<uint8_t>(chunk[i])) * 1099511628211u;
      }
    }
    hashes.push_back(hash);
  }
  return hashes;
}

struct Workload {
  std::string name;
  std::string folder;
  std::vector<std::string> inputs;
};

struct Builds {
  std::string oldTonvert;
  std::string newTonvert;
  std::string floor;
};

// Old and new build and the floor on one workload: a first run of each build
// shows whether their MIDI files are the same, and the new one's output
// sizes are the floor's. Returns the median times of the old and the new build.
std::pair<double, double> compareOnWorkload(const Builds& bin, const Workload& workload,
                                            int rounds) {
  Side oldSide{"old tonvert", workload.folder, {bin.oldTonvert}};
  oldSide.args.insert(oldSide.args.end(), workload.inputs.begin(), workload.inputs.end());
  runOnce(oldSide);
  const std::vector<uint64_t> oldOutputs = hashOutputs(workload.folder, workload.inputs);
  Pair fresh = tonvertAndFloor({bin.newTonvert, bin.floor}, workload.folder, workload.inputs);
  const bool same = hashOutputs(workload.folder, workload.inputs) == oldOutputs;
  Side& newSide = fresh.tonvert;
  newSide.name = "new tonvert";
  Side& floor = fresh.floor;

  measure({&oldSide, &newSide, &floor}, rounds, 0, 2);
  std::printf("%-26s %9.1f %9.1f %8.2f %8.1f %8.1f %9.1f %9.2f %9.2f%s\n", workload.name.c_str(),
              1000 * median(oldSide.secondsPerRun), 1000 * median(newSide.secondsPerRun),
              medianRatio(newSide, oldSide), oldSide.peakKilobytes / 1024.0,
              newSide.peakKilobytes / 1024.0, 1000 * median(floor.secondsPerRun),
              medianRatio(oldSide, floor), medianRatio(newSide, floor),
              same ? "" : "  MIDI files differ");
  std::fflush(stdout);
  return {median(oldSide.secondsPerRun), median(newSide.secondsPerRun)};
}

// The alternating shape at the sizes make_workloads writes: the time per
// note may grow with the logarithm of the held set, no faster. The fixed cost
// of a run (starting the process, the files) weighs most at the smallest size
// and lowers the growth seen, by about a millisecond's share of that run.
void compareScaling(const Builds& bin, const std::string& folder, int rounds) {
  constexpr double kNotes[] = {50'000, 100'000, 200'000, 400'000, 800'000};
  std::printf("\nAlternating held notes, each with a short note after it: ns per held note\n");
  std::printf("%-26s %9s %9s %8s\n", "notes", "old", "new", "new/old");
  std::vector<double> oldNs;
  std::vector<double> newNs;
  for (double notes : kNotes) {
    char input[48];
    std::snprintf(input, sizeof input, "alternating-%.0f.rseq", notes);
    Side oldSide{"old tonvert", folder, {bin.oldTonvert, input}};
    Side newSide{"new tonvert", folder, {bin.newTonvert, input}};
    measure({&oldSide, &newSide}, rounds, 0, 2);
    oldNs.push_back(1e9 * median(oldSide.secondsPerRun) / notes);
    newNs.push_back(1e9 * median(newSide.secondsPerRun) / notes);
    std::printf("%-26.0f %9.1f %9.1f %8.2f\n", notes, oldNs.back(), newNs.back(),
                medianRatio(newSide, oldSide));
    std::fflush(stdout);
  }
  const double allowed = std::log(kNotes[4]) / std::log(kNotes[0]);
  for (const auto& [build, ns] : {std::pair{"old", &oldNs}, std::pair{"new", &newNs}}) {
    const double growth = ns->back() / ns->front();
    std::printf("%s: ns per note at 800,000 / at 50,000 = %.3f (n log n allows %.3f)%s\n", build,
                growth, allowed, growth <= allowed ? "" : ", above n log n");
  }
}

void compareBuilds(const Builds& bin, const std::string& root, int rounds) {
  std::printf("Medians of %d rounds of at least %.1f s a side, runs alternating, %d cores\n",
              rounds, kSampleSeconds, cores());
  std::printf("%-26s %9s %9s %8s %8s %8s %9s %9s %9s\n", "workload", "old ms", "new ms", "new/old",
              "old MB", "new MB", "floor ms", "old/floor", "new/floor");
  const std::vector<Workload> workloads = {
      {"random music: 30 MB", root + "/music", {"music.rseq"}},
      {"batch: 2,000 files", root + "/batch", batchNames()},
      {"warnings: 5 MB unknown", root + "/warnings", {"unknown.rseq"}},
      {"held: long notes", root + "/held", {"long-notes.rseq"}},
      {"held: far ends", root + "/held", {"far-ends.rseq"}},
      {"held: alternating", root + "/held", {"alternating.rseq"}},
      {"big: 30 MB regular", root + "/big1", {"big.rseq"}},
  };
  for (const Workload& workload : workloads) compareOnWorkload(bin, workload, rounds);
  const auto [oldLabelled, newLabelled] =
      compareOnWorkload(bin, {"labels: everywhere", root + "/labels", {"everywhere.rseq"}}, rounds);
  const auto [oldUnlabelled, newUnlabelled] =
      compareOnWorkload(bin, {"labels: none", root + "/labels", {"none.rseq"}}, rounds);
  std::printf("labels everywhere / no labels: old %.2f, new %.2f (target <= 3.0)\n",
              oldLabelled / oldUnlabelled, newLabelled / newUnlabelled);
  compareScaling(bin, root + "/scaling", rounds);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc >= 6 && argc <= 7 && std::strcmp(argv[1], "--builds") == 0) {
    const int rounds = argc == 7 ? std::max(1, std::atoi(argv[6])) : 9;
    compareBuilds({argv[2], argv[3], argv[4]}, argv[5], rounds);
    return 0;
  }
  if (argc < 4 || argc > 5) {
    std::fputs(
        "usage: compare <tonvert> <floor> <workload folder> [samples]\n"
        "       compare --builds <old tonvert> <new tonvert> <floor> <workload folder> [rounds]\n",
        stderr);
    return 1;
  }
  const int samples = argc == 5 ? std::max(1, std::atoi(argv[4])) : 5;
  return compareWithFloor({argv[1], argv[2]}, argv[3], samples);
}
