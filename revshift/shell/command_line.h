// REVSHIFT from the command line: `revshift DRAWING...` converts the named drawings in place,
// `revshift -r FOLDER...` every drawing under the folders; without arguments, the full screen.
#pragma once
#include "platform/dos/program.h"

namespace revshift {

// What the suite's one main needs to know of revshift: name, usage and help texts, options.
extern const dos::ProgramInfo revshiftProgram;

// The program entry, with the command line read; returns the exit status.
int runRevshift(const dos::CommandLine& line);

}  // namespace revshift
