#include "platform/dos/breaks.h"

#include "platform/dos/files.h"

#include <csignal>
#include <initializer_list>

namespace dos {
namespace {

volatile std::sig_atomic_t breakNoted = 0;

extern "C" void noteBreak(int) { breakNoted = 1; }

}  // namespace

void catchBreaks() {
    struct sigaction action {};
    action.sa_handler = noteBreak;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (int signal : {SIGINT, SIGTERM, SIGHUP}) sigaction(signal, &action, nullptr);
    reportClosedPipeWritesAsFailures();
}

bool takeBreak() {
    if (!breakNoted) return false;
    breakNoted = 0;
    return true;
}

}  // namespace dos
