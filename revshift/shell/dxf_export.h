// `revshift --dxf DRAWING...` and `revshift -r --dxf FOLDER...`: each drawing written as
// NAME.DXF beside it (DXF of Release 12, revshift/dxf); the drawing itself is only read.
//
// NAME.DXF goes through the door (temporary name, flush, rename; the drawing's permissions at
// most). A NAME.DXF that revshift wrote is replaced; one from elsewhere (AutoCAD's own DXF of
// the drawing, say) is kept as NAME.DX$ first, and when NAME.DX$ holds another file already,
// NAME.DXF is left alone and the drawing gets no DXF.
#pragma once
#include <string>
#include <vector>

#include "revshift/shell/archive.h"

namespace revshift {

// NAME.DXF of a drawing: its name up to the last dot of the file name, then ".DXF", or ".dxf"
// when the drawing's extension holds no capital letter.
std::string dxfNameOf(const std::string& drawing);

// What became of one drawing: written, or why not (one line, no padding).
struct DxfOutcome {
    bool written = false;
    std::string target;        // NAME.DXF
    std::string cause;         // empty when written
    bool keptForeign = false;  // an earlier NAME.DXF from elsewhere was kept as NAME.DX$
};
// The drawing is opened once, a symbolic link in its place refused; with `expected`, a file
// other than the one the walk found (device and inode) is refused too.
DxfOutcome exportDxf(const std::string& drawing, const FoundDrawing* expected = nullptr);

// The named drawings, a line each on standard output (with `quiet` only the failures); exit
// status 0 when every one was written, else 1.
int exportNamed(const std::vector<std::string>& drawings, bool quiet);

// Every drawing of the folder trees (as -r finds them), `jobs` at a time in threads, a line
// each and a summary line; exit status as exportNamed, and 1 when a folder could not be read.
int exportTrees(const std::vector<std::string>& folders, const ArchiveOptions& options);
// The same for drawings found by a walk or from a list (listedDrawings).
int exportFound(const FoundDrawings& found, const ArchiveOptions& options);

}  // namespace revshift
