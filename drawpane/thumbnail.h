// DRAWPANE: a file manager's picture of a drawing, made without a window.
#pragma once

namespace drawpane {

// The largest thumbnail side; the budget of one thumbnail: the time from the start of the
// reading to the finished image, and the largest input (the memory of a reading grows with the
// file; the whole drawing's own budgets bound what its blocks expand to).
constexpr int kMaxThumbnailSide = 2048;
constexpr long kThumbnailMilliseconds = 900;
constexpr long kThumbnailInputBytes = 32L << 20;

// drawpane --thumbnail SIZE IN OUT: the whole drawing of IN as --export OUT IN --whole draws it,
// as a PNG whose longer side is SIZE pixels and the other in the drawing's proportions (a
// metafile: SIZE x SIZE), written to OUT whatever its name; a picture cut short is still one.
// An input larger than the budget, or a drawing not drawn in its time, is given up with a line
// on standard error, and nothing is written. The exit status: 0 or 1.
int thumbnailPicture(const char* out, const char* in, int size);

}  // namespace drawpane
