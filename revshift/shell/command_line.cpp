/*
 * Chooses one of three runs from the parsed command line: the full-screen list when it is bare,
 * the worker pool for folders with -r, or batches in this process for named drawings. Usage errors
 * are found first and return 2 before the batch services are installed or any drawing is touched.
 */
#include "revshift/shell/command_line.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>
#include "platform/dos/breaks.h"
#include "revshift/shell/archive.h"
#include "revshift/shell/batch_shell.h"
#include "revshift/shell/drawing_batch.h"
#include "revshift/shell/run_output.h"

namespace revshift {
namespace {

// The flag says whether the option takes a value. runRevshift treats any name other than -r and -q
// as -j, so a new entry here needs a branch of its own there.
constexpr dos::OptionEntry kOptions[] = {{"-r", false}, {"-j", true}, {"-q", false}};

const char kUsage[] =
    "usage: revshift\n"
    "       revshift [-q] [--] DRAWING...\n"
    "       revshift -r [-j N] [-q] [--] FOLDER...\n";

const char kHelp[] =
    "Converts AutoCAD Release 11, 9, 2.6 and 2.5 drawings to Release 10 in place.\n"
    "Without arguments: a full-screen list of the drawings (*.DWG) of the current directory\n"
    "to tag, sort and convert (F1 shows the keys). With names: converts those drawings.\n"
    "With -r: every *.dwg (any case) under the folders, N at a time (default: one per\n"
    "processor), then a summary line; on a terminal a progress line meanwhile.\n"
    "-q: only the drawings that fail and the summary are written.\n"
    "The converted drawing is written beside the drawing and takes its name, date,\n"
    "permissions and owner once complete; the original becomes NAME.BAK (its name up to\n"
    "the last dot). Release 10 drawings and refused files are left as they are.\n"
    "Drawings are converted many at a time: all of them are on the disk before any\n"
    "original becomes its NAME.BAK. Ctrl-C stops the run; the drawings in work stay as\n"
    "they were. -- ends the options.\n"
    "Exit status with names: 0 when every drawing was converted or already Release 10,\n"
    "1 otherwise, 2 for usage. The full-screen list ends with 1, or 255 when there are no\n"
    "drawings or no terminal of at least 80 x 25.\n";

int usageError(const std::string& problem) {
    std::fprintf(stderr, "revshift: %s\n%s", problem.c_str(), kUsage);
    return 2;
}

// `revshift DRAWING...`: the named drawings in batches, a line each.
int convertNamed(const std::vector<std::string>& drawings, bool quiet) {
    // Once false it stays false: a single failed or unstarted drawing makes the exit status 1.
    bool allDone = true;
    convertDrawings(drawings, BatchLimits{}, [&](std::size_t i, const DrawingOutcome& outcome) {
        allDone = allDone && succeeded(outcome.result);
        if (outcome.result == stepNotStarted)
            writeLine(1, quotedName(drawings[i]) + ": not converted: the run was cancelled\n");
        else
            writeOutcome(drawings[i], outcome, quiet);
    });
    return allDone ? 0 : 1;
}

}  // namespace

const dos::ProgramInfo revshiftProgram = {
    .name = "revshift",
    .usage = kUsage,
    .help = kHelp,
    .removeOutputsOnSignals = false,   // the shell and the batches handle their own signals
    .options = kOptions,
};

int runRevshift(const dos::CommandLine& line) {
    // A lone `--` also counts as an argument: it gets the usage text and status 2, not the list.
    if (line.operands.empty() && line.options.empty() && !line.optionsEnded) return runBatchShell();
    bool recursive = false;
    ArchiveOptions archive;   // -j N (0: one per processor), -q
    for (const auto& [name, value] : line.options) {
        // jobCount gives 0 for text it refuses, such as 0 or 2000, and that ends the run here. A
        // nonzero `jobs` after the loop therefore proves that -j was given, which the check
        // against -r relies on.
        if (std::strcmp(name, "-r") == 0)
            recursive = true;
        else if (std::strcmp(name, "-q") == 0)
            archive.quiet = true;
        else if ((archive.jobs = jobCount(value)) == 0)
            return usageError(std::string("-j takes 1 to 1024, not ") + value);
    }
    if (line.operands.empty()) {
        std::fputs(kUsage, stderr);
        return 2;
    }
    if (archive.jobs != 0 && !recursive) return usageError("-j goes with -r");
    const std::vector<std::string> drawings(line.operands.begin(), line.operands.end());
    installBatchServices();
    dos::catchBreaks();
    // Text still in the buffer would be copied into a forked process and could be written twice.
    std::fflush(stdout);
    return recursive ? convertArchive(drawings, archive) : convertNamed(drawings, archive.quiet);
}

}  // namespace revshift
