// The names REVSHIFT's drawing step calls, as thin forwards to the door of output.h (whose
// callers should use openOutput, flushOutput, commitOutput, abandonOutput, removeStaleOutputs
// directly), with the locks of lock.h and the inputs of input.h.
#pragma once
#include <cstdint>
#include <string>

#include "platform/dos/file_error.h"
#include "platform/dos/input.h"
#include "platform/dos/lock.h"
#include "platform/dos/output.h"
#include "platform/dos/stamps.h"

namespace dos {

using Replacement = Output;

// openOutput with no input to avoid, no read-only refusal and no lock of the target (the
// drawing step holds the drawing's lock itself).
int beginReplacement(const std::string& target, Replacement& file, bool replaceLink = false);
inline int flushReplacement(Replacement& file) { return flushOutput(file); }
inline int commitReplacement(Replacement& file, const FileStamp* keep = nullptr) {
    return commitOutput(file, keep);
}
inline void abandonReplacement(Replacement& file) { abandonOutput(file); }
inline void removeStaleReplacements(const std::string& target) { removeStaleOutputs(target); }

// writeBehind of output.h with the two counts apart.
void writeBehind(int fd, std::int64_t written, std::int64_t& started);

}  // namespace dos
