// Drawings converted many at a time with one flush (group commit): each batch is converted into
// temporary files, made durable at once, then installed drawing by drawing, and each folder it
// changed is flushed once.
#pragma once
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "revshift/shell/convert_step.h"

namespace revshift {

// A drawing not started because the run was stopped before it.
constexpr int stepNotStarted = 100;

struct DrawingOutcome {
    int result = stepNotStarted;        // a step result of convert_step.h, or stepNotStarted
    std::vector<std::string> messages;  // of its conversion, in order, without padding
};

struct BatchLimits {
    std::size_t drawings = 64;
    std::uint64_t bytes = 64u << 20;  // of converted drawings waiting for the flush
};

// The outcome of a step: its result and its messages, without the padding of their boxes.
DrawingOutcome outcomeOf(const StepReport& report);

// Called with each drawing's index and outcome, once it is final, in the order of the drawings.
using ReportOutcome = std::function<void(std::size_t, const DrawingOutcome&)>;

// Converts the drawings in order, in batches within the limits. A batch ends early before a
// drawing that is a file of the batch already (a hard link) or shares its backup name with one
// of it, so that each is converted on its own. No original of a batch is touched before every
// converted drawing of it is on the disk; each drawing stays locked from its conversion to its
// rename; a drawing that fails leaves the others of its batch alone. A drawing whose backup name
// holds a drawing converted by this call is refused. A break (Ctrl-C, SIGTERM, SIGHUP) cancels
// the drawing in work ("Escape key pressed -> File processing cancelled"); after it the
// drawings of the batch not yet on the disk are put back (cancelled) and no other one is
// started (stepNotStarted), in this call or a later one.
// The drawings' folders are opened once each (names as given) and every step goes through them.
void convertDrawings(const std::vector<std::string>& names, const BatchLimits& limits,
                     const ReportOutcome& report);
// The same of drawings whose folders the caller opened (and keeps open meanwhile).
void convertDrawings(const std::vector<DrawingPlace>& places, const BatchLimits& limits,
                     const ReportOutcome& report);

}  // namespace revshift
