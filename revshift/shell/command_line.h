// REVSHIFT from the command line: `revshift DRAWING...` converts the named drawings in place.
#pragma once

namespace revshift {

// The program entry: arguments as main got them; returns the exit status.
int runRevshift(int argc, char** argv);

}  // namespace revshift
