// How every program starts, reads its command line, reports a failure and ends.
#pragma once
#include <cstdio>
#include <functional>
#include <span>
#include <string>
#include <variant>
#include <vector>

namespace dos {

// Where an option's value goes, which also says how it is read:
//   bool*          a flag without a value, set when given
//   const char**   the next argument as it stands ("-j 4", or joined to a one-letter option: "-j4")
//   IntegerRange   the next argument as a decimal number between least and most; another value
//                  is refused ("-j takes 1 to 1024, not 0")
struct IntegerRange {
    int* value;
    int least, most;
};
using OptionDestination = std::variant<bool*, const char**, IntegerRange>;

// An option a program takes besides --help and --version: a row of the program's table.
struct OptionEntry {
    const char* name;  // as typed: "-r", "--export"
    OptionDestination destination;
    bool* given = nullptr;  // also set when the option is given, unless null
};

// The operands a program takes: fewer or more is a usage error.
struct OperandRule {
    int least = 0;
    int most = -1;                // -1: any number
    const char* names = nullptr;  // as the usage line shows them: "[PLOTFILE]"
};

// A command line as the parser reads it; the options' values are in their destinations.
struct CommandLine {
    int arguments = 0;  // how many were given, of every kind
    bool help = false;
    bool version = false;
    bool optionsEnded = false;  // "--" was given
    std::vector<const char*> operands;
    std::string refusedValue;  // the first value the table refused, as its problem; "" if none
};

// Reads argv[1..]: --help, --version and the table's options wherever they stand before "--";
// "--" ends the options; "-" and every argument not beginning with "-" are operands. Each option
// given sets its `given` and stores its value; the last of an option given twice counts. A value
// of the wrong kind is stored nowhere and noted in refusedValue (reading goes on). 0, or 2
// (usage) with the problem in `problem` ("unknown option -x", "option -j needs a value").
int parseCommandLine(int argc, char** argv, std::span<const OptionEntry> table,
                     CommandLine& line, std::string& problem);

// What a program's main states about it.
struct ProgramInfo {
    const char* name;  // "plotcut": --version prints it with the suite's version
    // "usage: revshift [-q] [--] DRAWING...\n"; when null, "usage: NAME OPERAND-NAMES\n"
    const char* usage = nullptr;
    const char* help = "";  // what --help prints after the usage line
    OperandRule operands{};
    int usageStatus = 2;                 // the exit status of a usage error
    bool removeOutputsOnSignals = true;  // SIGINT, SIGTERM, SIGHUP remove temporary outputs
    std::span<const OptionEntry> options{};
};

// The usage line(s) of the program.
std::string usageText(const ProgramInfo& info);

// The one usage error: "NAME: PROBLEM" (unless the problem is empty) and the usage on standard
// error; returns usageStatus.
int usageError(const ProgramInfo& info, const std::string& problem = {});

// The start-up of every program: a closed standard input, output or error stays closed in effect
// (reads and writes fail) without a file of the program ever taking its descriptor; character
// types from the locale (messages stay as written),
// a write to a closed pipe or beyond the file-size limit fails instead of ending the program
// (SIGPIPE, SIGXFSZ ignored), and, when the program asks, termination signals remove its
// temporary outputs before they end it.
void startProgram(const ProgramInfo& info);

// The one way to report a failure: "PROGRAM: SUBJECT: cause" on `stream`.
void reportFailure(const char* program, const std::string& subject, const std::string& cause,
                   std::FILE* stream = stderr);

// Notes a failed write to standard output made past stdio (the console writes its descriptor
// itself), for finishProgram.
void noteStandardOutputFailure(int cause);

// The end of every program: standard output flushed; a write to it that failed is reported
// ("PROGRAM: write error: No space left on device") and a status of 0 becomes 1. A reader that
// went away (a closed pipe) is not a failure of the program. Returns the status to exit with.
int finishProgram(const char* program, int status);

// The whole of a thin main: start-up, command line, --help, --version, usage errors (an unknown
// option or one without its value; then a refused value; then the operand rule), then `run` and
// the end.
int programMain(int argc, char** argv, const ProgramInfo& info,
                const std::function<int(const CommandLine&)>& run);

}  // namespace dos
