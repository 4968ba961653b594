/*
 * Turns SIGINT, SIGTERM and SIGHUP into a flag that the program polls: the handler just stores the
 * signal's number, and taking the break clears it, so several signals before one take count as a
 * single break.
 */
#include "platform/dos/breaks.h"

#include "platform/files/files.h"

#include <csignal>

namespace dos {
namespace {

volatile std::sig_atomic_t breakNoted = 0;  // the signal of the last break

extern "C" void noteBreak(int signal) { breakNoted = signal; }

constexpr int kBreakSignals[] = {SIGINT, SIGTERM, SIGHUP};
struct sigaction heldActions[3];

void noteBreaks(struct sigaction* previous) {
    struct sigaction action {};
    action.sa_handler = noteBreak;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (int i = 0; i < 3; ++i)
        sigaction(kBreakSignals[i], &action, previous != nullptr ? &previous[i] : nullptr);
}

}  // namespace

void catchBreaks() {
    noteBreaks(nullptr);
    reportClosedPipeWritesAsFailures();
}

int takeBreakSignal() {
    const int signal = breakNoted;
    breakNoted = 0;
    return signal;
}

bool takeBreak() { return takeBreakSignal() != 0; }

bool breakPending() { return breakNoted != 0; }

// Holds do not nest: a second one before releaseBreaks would save noteBreak itself over the
// handling to be put back.
void holdBreaks() { noteBreaks(heldActions); }

void releaseBreaks() {
    for (int i = 0; i < 3; ++i) sigaction(kBreakSignals[i], &heldActions[i], nullptr);
}

}  // namespace dos
