// Ctrl-C on the console as a key the program looks at when it is ready, not as the end of it.
#pragma once

namespace dos {

// From now on Ctrl-C (SIGINT) is noted instead of ending the program, and output to a closed
// pipe fails as a write instead of ending it (SIGPIPE ignored).
void catchBreaks();
// True once for every Ctrl-C noted since the last call.
bool takeBreak();

}  // namespace dos
