// The words of a conversion result: what REVSHIFT shows, and what any other program reading a
// drawing through the converter says of one it refuses.
#pragma once
#include <string>
#include <vector>

#include "revshift/core/convert.h"

namespace revshift {

// The messages of a conversion (or a walk) of drawingPath, in the order they are shown, each
// padded as a message box shows it; none for a conversion, a walk, a drawing that needed none,
// or a cancel (whose message is the cancel check's).
std::vector<std::string> conversionMessages(const ConversionResult& result,
                                            const std::string& drawingPath);

}  // namespace revshift
