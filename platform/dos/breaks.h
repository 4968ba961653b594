// Ctrl-C on the console as a key the program looks at when it is ready, not as the end of it.
#pragma once

namespace dos {

// From now on Ctrl-C (SIGINT), a hang-up (SIGHUP) and a termination request (SIGTERM) are
// noted as a break instead of ending the program at once, and output to a closed
// pipe fails as a write instead of ending it (SIGPIPE ignored).
void catchBreaks();
// True once for every break noted since the last call.
bool takeBreak();
// As takeBreak, giving the signal of the last break noted, 0 when there was none.
int takeBreakSignal();
// True while a break is noted and not yet taken.
bool breakPending();

// Notes breaks as catchBreaks does only until releaseBreaks, which puts back the handling of
// SIGINT, SIGHUP and SIGTERM that was in place before holdBreaks.
void holdBreaks();
void releaseBreaks();

}  // namespace dos
