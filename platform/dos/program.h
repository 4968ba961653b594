// How every program starts, reads its command line, reports a failure and ends.
#pragma once
#include <cstdio>
#include <span>
#include <string>
#include <utility>
#include <vector>

namespace dos {

// An option a program takes besides --help and --version.
struct OptionEntry {
    const char* name;   // as typed: "-r", "--export"
    bool takesValue;    // the next argument is its value
};

// A command line as the parser reads it.
struct CommandLine {
    bool help = false;
    bool version = false;
    bool optionsEnded = false;   // "--" was given
    // The options of the program's table in the order given, each with its value (nullptr for
    // an option without one).
    std::vector<std::pair<const char*, const char*>> options;
    std::vector<const char*> operands;
};

// Reads argv[1..]: --help, --version and the table's options wherever they stand before "--";
// "--" ends the options; "-" and every argument not beginning with "-" are operands. A value may
// also follow a one-letter option at once ("-j4" as "-j 4"). 0, or 2
// (usage) with the problem in `problem` ("unknown option -x", "option -j needs a value").
int parseCommandLine(int argc, char** argv, std::span<const OptionEntry> table,
                     CommandLine& line, std::string& problem);

// What a program's main states about it.
struct ProgramInfo {
    const char* name;    // "plotcut": --version prints it with the suite's version
    const char* usage;   // "usage: plotcut [--] [PLOTFILE]\n"
    const char* help;    // what --help prints after the usage line
    int maxOperands = -1;                    // more is a usage error; -1: any number
    int usageStatus = 2;                     // the exit status of a usage error
    bool removeOutputsOnSignals = true;      // SIGINT, SIGTERM, SIGHUP remove temporary outputs
    std::span<const OptionEntry> options {};
};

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

// The whole of a thin main: start-up, command line, --help, --version, usage errors (the problem
// and the usage on standard error, exit status usageStatus), then `run` and the end.
int programMain(int argc, char** argv, const ProgramInfo& info, int (*run)(const CommandLine&));

}  // namespace dos
