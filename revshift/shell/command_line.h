// REVSHIFT from the command line: `revshift DRAWING...` converts the named drawings in place,
// `revshift -r FOLDER...` every drawing under the folders; without arguments, the full screen.
#pragma once

namespace revshift {

// The whole program: its options, usage and help texts, then the run; returns the exit status.
int revshiftMain(int argc, char** argv);

}  // namespace revshift
