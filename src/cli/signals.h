// What the program does when a signal would end it: the run's temporary file
// is removed first, then the process dies of the signal as it would have.
// A full disk, a file-size limit or a closed pipe is a failed write, which is
// reported, and the run goes on.
#pragma once

namespace tonvert {

void handleSignals();

}  // namespace tonvert
