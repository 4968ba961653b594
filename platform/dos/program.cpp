/*
 * Carries a command-line program from its start to its exit status. programMain calls
 * startProgram, parses argv against the option table, picks one outcome (usage error, help,
 * version or the caller's run) and passes the status through finishProgram, which comes last
 * because buffered output can still fail when it is flushed. Option values go straight into the
 * variables the table points to, so they are in place before run is called. A failed write noted
 * along the way waits in a file-level variable until finishProgram reads it.
 */
#include "platform/dos/program.h"

#include <cerrno>
#include <clocale>
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

#include "platform/files/file_error.h"
#include "platform/files/files.h"
#include "platform/files/output.h"

namespace dos {

namespace {

int standardOutputFailure = 0;  // the first failed write to standard output past stdio

// A flag is the one kind that uses up no further argument; the parser steps past the next one on
// this answer.
bool takesValue(const OptionEntry& entry) { return !std::holds_alternative<bool*>(entry.destination); }

const OptionEntry* findOption(std::span<const OptionEntry> table, const char* name) {
    for (const OptionEntry& entry : table)
        if (std::strcmp(entry.name, name) == 0) return &entry;
    return nullptr;
}

// A one-letter option that takes a value, with the value joined to it ("-j4"): nullptr otherwise.
const OptionEntry* findJoinedOption(std::span<const OptionEntry> table, const char* arg) {
    // Flags are left out, so "-qr" is not read as "-q" and "-r" but ends as an unknown option.
    for (const OptionEntry& entry : table)
        if (takesValue(entry) && std::strlen(entry.name) == 2 && std::strncmp(entry.name, arg, 2) == 0)
            return &entry;
    return nullptr;
}

// The value as a decimal number (leading blanks and a sign allowed, as strtol reads it).
bool readInteger(const char* text, long& number) {
    char* end = nullptr;
    // strtol reports overflow through errno and does not clear it on success, so an older error
    // would refuse a good number.
    errno = 0;
    number = std::strtol(text, &end, 10);
    // "12x" stops at the 'x' and is refused. An empty text also leaves end on a final zero, so it
    // needs the first test.
    return *text != '\0' && *end == '\0' && errno == 0;
}

// Puts the value where the entry says; false, storing nothing, when the value is refused.
bool store(const OptionEntry& entry, const char* value) {
    if (bool* const* flag = std::get_if<bool*>(&entry.destination)) {
        **flag = true;
    } else if (const char** const* text = std::get_if<const char**>(&entry.destination)) {
        **text = value;
    } else {
        // The range is checked while the number is still a long; 4294967297 is refused here
        // instead of being cut down to 1 by the cast.
        const IntegerRange& range = std::get<IntegerRange>(entry.destination);
        long number = 0;
        if (!readInteger(value, number) || number < range.least || number > range.most) return false;
        *range.value = static_cast<int>(number);
    }
    // A refused value has already returned, so given is set only along with a stored value.
    if (entry.given) *entry.given = true;
    return true;
}

// Why the entry refuses the value.
std::string refusal(const OptionEntry& entry, const char* value) {
    // Only an integer range can make store refuse, so the entry holds one here; std::get would
    // throw for the other kinds.
    const IntegerRange& range = std::get<IntegerRange>(entry.destination);
    return std::string(entry.name) + " takes " + std::to_string(range.least) + " to " +
           std::to_string(range.most) + ", not " + value;
}

// A standard descriptor that is closed would be the next file opened, and the console would write
// into it (or read from it). Each closed one gets /dev/null opened the other way round, so that
// it stays as unusable as a closed one (EBADF) and no file of the program takes its number.
void occupyClosedStandardDescriptors() {
    // The ascending order matters: open returns the lowest free number, so once 0 is filled a
    // closed 1 normally gets its own number at once. The dup2 below covers the case where it does
    // not.
    for (const int fd : {STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO}) {
        if (::fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
        const int opened = ::open("/dev/null", (fd == STDIN_FILENO ? O_WRONLY : O_RDONLY) | O_NOCTTY);
        if (opened >= 0 && opened != fd) {
            ::dup2(opened, fd);
            ::close(opened);
        }
    }
}

}  // namespace

int parseCommandLine(int argc, char** argv, std::span<const OptionEntry> table,
                     CommandLine& line, std::string& problem) {
    // Clears what an earlier parse left in line; the option destinations are not reset and keep
    // their defaults until an option is given.
    line = CommandLine{};
    line.arguments = argc > 1 ? argc - 1 : 0;
    bool options = true;
    for (int i = 1; i < argc; ++i) {
        const char* arg = argv[i];
        if (!options || arg[0] != '-' || arg[1] == 0) {
            line.operands.push_back(arg);
            continue;
        }
        if (std::strcmp(arg, "--") == 0) {
            options = false;
            line.optionsEnded = true;
            continue;
        }
        if (std::strcmp(arg, "--help") == 0) {
            line.help = true;
            continue;
        }
        if (std::strcmp(arg, "--version") == 0) {
            line.version = true;
            continue;
        }
        // The exact name is looked up before the joined form. The argument after an option with a
        // value is taken whatever it looks like, so "-j -4" hands "-4" to store as a number and
        // does not look for an option "-4".
        const OptionEntry* entry = findOption(table, arg);
        const char* value = nullptr;
        if (entry && takesValue(*entry)) {
            if (i + 1 == argc) {
                problem = std::string("option ") + arg + " needs a value";
                return 2;
            }
            value = argv[++i];
        } else if (!entry && arg[1] != '-' && (entry = findJoinedOption(table, arg))) {
            value = arg + 2;
        }
        if (!entry) {
            problem = std::string("unknown option ") + arg;
            return 2;
        }
        // Parsing goes on after a refused value, so that a later --help still gets its turn and a
        // later unknown option is still found. For a flag value is null, which store does not
        // read.
        if (!store(*entry, value) && line.refusedValue.empty()) line.refusedValue = refusal(*entry, value);
    }
    return 0;
}

void startProgram(const ProgramInfo& info) {
    // Has to come first: a file opened earlier could already have taken the number of a closed
    // standard descriptor.
    occupyClosedStandardDescriptors();
    std::setlocale(LC_CTYPE, "");
    reportClosedPipeWritesAsFailures();
    reportOversizeWritesAsFailures();
    if (info.removeOutputsOnSignals) removeOutputsOnSignals();
}

void reportFailure(const char* program, const std::string& subject, const std::string& cause,
                   std::FILE* stream) {
    std::fprintf(stream, "%s: %s: %s\n", program, subject.c_str(), cause.c_str());
    std::fflush(stream);
}

void noteStandardOutputFailure(int cause) {
    if (standardOutputFailure == 0) standardOutputFailure = cause;
}

int finishProgram(const char* program, int status) {
    // Three sources are asked in turn: the flush with its errno, the stream's error flag, which
    // keeps no cause, and the writes made past stdio.
    errno = 0;
    int cause = std::fflush(stdout) != 0 ? errno : 0;
    if (cause == 0 && std::ferror(stdout)) cause = EIO;  // an earlier write failed, cause unknown
    if (cause == 0) cause = standardOutputFailure;
    // EPIPE gets this far because startProgram ignores SIGPIPE, which by default would end the
    // program at the write.
    if (cause == 0 || cause == EPIPE) return status;
    reportFailure(program, "write error", fileErrorText(cause));
    // A failure status from run is kept, so 3 stays 3 after a write error.
    return status == 0 ? 1 : status;
}

std::string usageText(const ProgramInfo& info) {
    if (info.usage) return info.usage;
    std::string text = std::string("usage: ") + info.name;
    if (info.operands.names) text += std::string(" ") + info.operands.names;
    return text + "\n";
}

int usageError(const ProgramInfo& info, const std::string& problem) {
    if (!problem.empty()) std::fprintf(stderr, "%s: %s\n", info.name, problem.c_str());
    std::fputs(usageText(info).c_str(), stderr);
    return info.usageStatus;
}

int programMain(int argc, char** argv, const ProgramInfo& info,
                const std::function<int(const CommandLine&)>& run) {
    startProgram(info);
    CommandLine line;
    std::string problem;
    const std::size_t least = info.operands.least;
    // The sign is tested before the conversion, so -1 becomes a limit that no count of operands
    // exceeds.
    const std::size_t most = info.operands.most < 0 ? SIZE_MAX : info.operands.most;
    int status = 0;
    // The order of these tests is the rule: --help works with required operands missing or a value
    // refused, and wins over --version. A problem that stopped the parser wins over both.
    if (parseCommandLine(argc, argv, info.options, line, problem) != 0)
        status = usageError(info, problem);
    else if (line.help)
        std::printf("%s%s", usageText(info).c_str(), info.help);
    else if (line.version)
        std::printf("%s %s\n", info.name, SUITE_VERSION);
    else if (!line.refusedValue.empty())
        status = usageError(info, line.refusedValue);
    else if (line.operands.size() < least || line.operands.size() > most)
        status = usageError(info);
    else
        status = run(line);
    // Help and version text pass through here too, so "--help" written to a full disk ends with
    // status 1.
    return finishProgram(info.name, status);
}

}  // namespace dos
