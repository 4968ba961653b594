// A drawing written as ASCII DXF of Release 12 (AC1009, the version every DXF reader takes),
// from the model reader's walk: the header variables the drawing holds under a published name,
// the tables (viewports, linetypes, layers, text styles, views, UCS), the block definitions and
// the entities, with their handles where the drawing has them.
//
// What DXF of Release 12 cannot carry from these drawings (the README lists it): a SHAPE's name
// lives in its shape file, which the drawing does not hold, so SHAPE is written with its shape
// number as its name; VIEWPORT entities are left out (Release 12 keeps a paper-space
// viewport's settings in extended data the drawing does not have); header fields without a
// published name are not written; an erased record is not written.
#pragma once
#include "revshift/core/convert.h"

namespace revshift {

// Reads the drawing from inputFd (pread only; two walks: tables and blocks, then entities) and
// writes its DXF to the sink from position 0 on, sequentially. ConversionStatus::converted
// when the whole DXF is in the sink (not flushed); otherwise the walk's failure, or
// outputFailed with the cause. Every version the model reader walks is written, Release 10
// (AC1006) too.
ConversionResult writeDxf(Conversion& c, int inputFd, OutputSink& sink);

// The first line of every DXF this writer makes (a DXF comment, group 999): tells a DXF of
// ours, which a later run may replace, from one that came from elsewhere.
inline constexpr const char* kDxfSignature = "revshift DXF of a Release 2.5 to 11 drawing";

}  // namespace revshift
