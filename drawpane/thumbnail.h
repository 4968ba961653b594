// DRAWPANE: a file manager's picture of a drawing, made without a window.
#pragma once

namespace drawpane {

// The largest thumbnail side; the budget of one thumbnail: the time from the start of the
// reading to the finished image, and the address space of the whole program.
constexpr int kMaxThumbnailSide = 2048;
constexpr long kThumbnailMilliseconds = 900;
constexpr long kThumbnailBytes = 200L << 20;

// drawpane --thumbnail SIZE IN OUT: the whole drawing of IN (as --export OUT IN --whole draws
// it) on white, cropped to what is drawn, as a PNG of at most SIZE x SIZE pixels, written to OUT
// whatever its name. A drawing not drawn within the budget, or needing more memory, is given up
// with a line on standard error, and nothing is written. The exit status: 0 or 1.
int thumbnailPicture(const char* out, const char* in, int size);

}  // namespace drawpane
