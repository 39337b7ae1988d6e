// The progress of a long run: one line on standard error, a terminal,
// rewritten in place (files done of files found, the bytes read, the file
// in work), drawn by a thread of its own from about a second into the run,
// and erased before any other text reaches that terminal and at the end.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>

namespace tonvert {

class Progress {
 public:
  // Shows nothing unless `shown`; with `now`, from the start of the run.
  Progress(bool shown, bool now, size_t files);
  Progress(const Progress&) = delete;
  Progress& operator=(const Progress&) = delete;
  ~Progress();

  void starting(const std::string& path);
  void done(uint64_t bytes);

  // Held while text goes to `fd`: when it is the terminal the line is on,
  // the line is erased first and not drawn again until the guard goes.
  static std::unique_lock<std::mutex> clearFor(int fd);

 private:
  void draw();
  void run();

  const size_t files_;
  size_t done_ = 0;
  uint64_t bytes_ = 0;
  std::string path_;
  bool stop_ = false;
  std::condition_variable wake_;
  std::thread thread_;
};

}  // namespace tonvert
