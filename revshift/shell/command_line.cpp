/*
 * Turns the command line into one of several runs and gives back its exit status. The entry point
 * binds each option to a field of one options record, and the parser fills that record before it
 * calls back into the dispatcher. The dispatcher first refuses combinations that make no sense,
 * then picks the full screen, a name list, folder trees or single drawings, each of the last three
 * either converted or exported as DXF. Breaks are caught only once the request has passed these
 * checks, just before drawings are touched.
 */
#include "revshift/shell/command_line.h"

#include <cstdio>
#include <string>
#include <vector>
#include "platform/dos/breaks.h"
#include "platform/dos/program.h"
#include "revshift/shell/archive.h"
#include "revshift/shell/batch_shell.h"
#include "revshift/shell/drawing_batch.h"
#include "revshift/shell/dxf_export.h"
#include "revshift/shell/run_output.h"

namespace revshift {
namespace {

constexpr int kMaxJobs = 1024;

const char kUsage[] =
    "usage: revshift\n"
    "       revshift [-q] [--] DRAWING...\n"
    "       revshift -r [-j N] [-q] [--] FOLDER...\n"
    "       revshift --dxf [-r [-j N]] [-q] [--] DRAWING|FOLDER...\n"
    "       revshift [--dxf] --files-from LIST [-0] [-j N] [-q]\n";

const char kHelp[] =
    "Converts AutoCAD Release 11, 9, 2.6 and 2.5 drawings to Release 10 in place.\n"
    "Without arguments: a full-screen list of the drawings (*.DWG) of the current directory\n"
    "to tag, sort and convert (F1 shows the keys). With names: converts those drawings.\n"
    "With -r: every *.dwg (any case) under the folders, N at a time (default: one per\n"
    "processor), then a summary line; on a terminal a progress line meanwhile.\n"
    "With --files-from: the drawings named in the file LIST (- for standard input), one\n"
    "a line, or each ended by a NUL byte with -0 (find -print0), converted as -r does.\n"
    "-q: only the drawings that fail and the summary are written.\n"
    "The converted drawing is written beside the drawing and takes its name, date,\n"
    "permissions and owner once complete; the original becomes NAME.BAK (its name up to\n"
    "the last dot). Release 10 drawings and refused files are left as they are.\n"
    "Drawings are converted many at a time: all of them are on the disk before any\n"
    "original becomes its NAME.BAK. Ctrl-C stops the run; the drawings in work stay as\n"
    "they were. -- ends the options.\n"
    "--dxf: writes each drawing as NAME.DXF beside it (DXF of Release 12) and leaves the\n"
    "drawing as it is; an earlier NAME.DXF that revshift did not write is kept as NAME.DX$.\n"
    "Exit status with names, folders or a list: 0 when every drawing was converted or\n"
    "already Release 10 (and every folder or the list was read), 1 otherwise, 2 for usage.\n"
    "The full-screen list ends with 1, or 255 when there are no drawings or no terminal of\n"
    "at least 80 x 25.\n";

constexpr dos::ProgramInfo kProgram = {
    .name = "revshift",
    .usage = kUsage,
    .help = kHelp,
    .removeOutputsOnSignals = false,  // the shell and the batches handle their own signals
};

// What the options of the command line ask for.
struct Options {
    bool recursive = false;      // -r
    const char* list = nullptr;  // --files-from LIST
    bool nulEnded = false;       // -0
    // Kept apart from the job count so that -j can be refused where it has no effect, whatever
    // number came with it.
    bool jobsGiven = false;      // -j N
    bool dxf = false;            // --dxf
    ArchiveOptions archive;      // -j N (0: one per processor), -q
};

// `revshift DRAWING...`: the named drawings in batches, a line each.
int convertNamed(const std::vector<std::string>& drawings, bool quiet) {
    // One failure makes this false for good; later successes cannot bring it back. An empty list
    // would count as success, but the caller has turned that away already.
    bool allDone = true;
    convertDrawings(drawings, BatchLimits{}, [&](std::size_t i, const DrawingOutcome& outcome) {
        allDone = allDone && succeeded(outcome.result);
        // A drawing the run never started gets its line even with -q, because the quiet flag only
        // reaches writeOutcome.
        if (outcome.result == stepNotStarted)
            writeLine(1, quotedName(drawings[i]) + ": not converted: the run was cancelled\n");
        else
            writeOutcome(drawings[i], outcome, quiet);
    });
    return allDone ? 0 : 1;
}

// The breaks every conversion from the command line runs with.
void startConverting() {
    dos::catchBreaks();
    // Buffered text goes out first, so that it cannot turn up after the lines of the conversions.
    std::fflush(stdout);
}

// The order of the checks matters: the list is dealt with before the test for missing operands,
// since a list run has none, and before the -j test, since a list takes -j without -r. For
// example, `-j 4 A.DWG` is a usage error, while `-j 4 -r FOLDER` passes.
int run(const Options& o, const dos::CommandLine& line) {
    if (line.arguments == 0) return runBatchShell();
    if (o.nulEnded && !o.list) return dos::usageError(kProgram, "-0 goes with --files-from");
    if (o.list) {
        if (o.recursive || !line.operands.empty())
            return dos::usageError(kProgram, "--files-from takes no drawings or folders besides");
        std::vector<std::string> names;
        // A list that cannot be read ends with 1, as a failed run does, not with the usage status
        // 2.
        if (!readNameList(o.list, o.nulEnded ? '\0' : '\n', names)) return 1;
        startConverting();
        const FoundDrawings listed = listedDrawings(names);
        return o.dxf ? exportFound(listed, o.archive) : convertFound(listed, o.archive);
    }
    if (line.operands.empty()) return dos::usageError(kProgram);
    if (o.jobsGiven && !o.recursive) return dos::usageError(kProgram, "-j goes with -r or --files-from");
    const std::vector<std::string> drawings(line.operands.begin(), line.operands.end());
    startConverting();
    if (o.dxf) return o.recursive ? exportTrees(drawings, o.archive) : exportNamed(drawings, o.archive.quiet);
    return o.recursive ? convertArchive(drawings, o.archive) : convertNamed(drawings, o.archive.quiet);
}

}  // namespace

int revshiftMain(int argc, char** argv) {
    Options o;
    // The table holds pointers into `o`, and the callback refers to it too, so both must live
    // until programMain returns.
    const dos::OptionEntry options[] = {
        {"-r", &o.recursive},
        {"--files-from", &o.list},
        {"-0", &o.nulEnded},
        {"-j", dos::IntegerRange{&o.archive.jobs, 1, kMaxJobs}, &o.jobsGiven},
        {"-q", &o.archive.quiet},
        {"--dxf", &o.dxf},
    };
    dos::ProgramInfo program = kProgram;
    program.options = options;
    return dos::programMain(argc, argv, program, [&o](const dos::CommandLine& line) { return run(o, line); });
}

}  // namespace revshift
