#include "cli/signals.h"

#include <signal.h>

#include <iterator>
#include <vector>

#include "cli/files.h"

namespace tonvert {
namespace {

// The signals that end the process by default, but for SIGKILL and SIGSTOP
// and those of faults in the program itself; the real-time ones are added
// at run time.
constexpr int kFatalSignals[] = {SIGHUP,  SIGINT,  SIGQUIT,   SIGTERM, SIGXCPU, SIGALRM,
                                 SIGUSR1, SIGUSR2, SIGVTALRM, SIGPROF, SIGPOLL, SIGPWR};

// The handler is reset on entry and the signal, blocked while it runs, is
// delivered again on its return.
extern "C" void onFatalSignal(int signal) {
  removeTemporaryFiles();
  ::raise(signal);
}

}  // namespace

void handleSignals() {
  struct sigaction action = {};
  action.sa_handler = onFatalSignal;
  action.sa_flags = SA_RESETHAND;
  sigemptyset(&action.sa_mask);
  std::vector<int> signals(std::begin(kFatalSignals), std::end(kFatalSignals));
  for (int signal = SIGRTMIN; signal <= SIGRTMAX; ++signal) signals.push_back(signal);
  for (int signal : signals) {
    struct sigaction previous;
    // A signal the caller ignores (nohup, a background job) stays ignored.
    if (::sigaction(signal, nullptr, &previous) == 0 && previous.sa_handler == SIG_IGN) continue;
    ::sigaction(signal, &action, nullptr);
  }
  ::signal(SIGXFSZ, SIG_IGN);
  ::signal(SIGPIPE, SIG_IGN);
}

}  // namespace tonvert
