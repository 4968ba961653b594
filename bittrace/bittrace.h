// BITTRACE: traces a monochrome or 16-colour PCX image into a DXF file of TRACE entities.
#pragma once

namespace bittrace {

inline constexpr const char* kProgramLine = "BITTRACE Version 2.0";
// Shown after wrong arguments.
inline constexpr const char* kUsage =
    "\nUsage: bittrace filename[.pcx] [L]\n"
    "Optional L switch indicates source image is a line drawing\n";
// --help.
inline constexpr const char* kHelpUsage = "usage: bittrace [--] FILENAME[.pcx] [L]\n";
inline constexpr const char* kHelp =
    "Traces FILENAME.pcx, a monochrome or 16-colour PCX image, into FILENAME.dxf, a\n"
    "drawing of TRACE entities (any extension typed is replaced). With L (line-drawing\n"
    "mode) the runs of clear pixels are traced, without colour.\n";

// Results of getpcx, used as the exit status.
enum : int {
    kCompleted = 0,
    kRefused = 1,    // input missing or unreadable, output not creatable, header refused,
                     // write failure
    kDataEnded = 3,  // image data ended early; the DXF is complete up to the last whole line
};

// Converts name (its extension replaced by .pcx) into the same name with .dxf.
// Console text goes to standard output, failures beyond the console texts to standard error.
int getpcx(const char* name, bool lineMode);

}  // namespace bittrace
