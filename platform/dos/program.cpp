#include "platform/dos/program.h"

#include <cerrno>
#include <clocale>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

#include "platform/files/file_error.h"
#include "platform/files/files.h"
#include "platform/files/output.h"

namespace dos {

namespace {

int standardOutputFailure = 0;   // the first failed write to standard output past stdio

const OptionEntry* findOption(std::span<const OptionEntry> table, const char* name) {
    for (const OptionEntry& entry : table)
        if (std::strcmp(entry.name, name) == 0) return &entry;
    return nullptr;
}

// A one-letter option that takes a value, with the value joined to it ("-j4"): nullptr otherwise.
const OptionEntry* findJoinedOption(std::span<const OptionEntry> table, const char* arg) {
    for (const OptionEntry& entry : table)
        if (entry.takesValue && std::strlen(entry.name) == 2 && std::strncmp(entry.name, arg, 2) == 0)
            return &entry;
    return nullptr;
}

// A standard descriptor that is closed would be the next file opened, and the console would write
// into it (or read from it). Each closed one gets /dev/null opened the other way round, so that
// it stays as unusable as a closed one (EBADF) and no file of the program takes its number.
void occupyClosedStandardDescriptors() {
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
    line = CommandLine{};
    bool options = true;
    for (int i = 1; i < argc; ++i) {
        const char* arg = argv[i];
        if (!options || arg[0] != '-' || arg[1] == 0) {
            line.operands.push_back(arg);
        } else if (std::strcmp(arg, "--") == 0) {
            options = false;
            line.optionsEnded = true;
        } else if (std::strcmp(arg, "--help") == 0) {
            line.help = true;
        } else if (std::strcmp(arg, "--version") == 0) {
            line.version = true;
        } else if (const OptionEntry* entry = findOption(table, arg)) {
            const char* value = nullptr;
            if (entry->takesValue) {
                if (i + 1 == argc) {
                    problem = std::string("option ") + arg + " needs a value";
                    return 2;
                }
                value = argv[++i];
            }
            line.options.emplace_back(entry->name, value);
        } else if (const OptionEntry* joined = arg[1] != '-' ? findJoinedOption(table, arg) : nullptr) {
            line.options.emplace_back(joined->name, arg + 2);
        } else {
            problem = std::string("unknown option ") + arg;
            return 2;
        }
    }
    return 0;
}

void startProgram(const ProgramInfo& info) {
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
    errno = 0;
    int cause = std::fflush(stdout) != 0 ? errno : 0;
    if (cause == 0 && std::ferror(stdout)) cause = EIO;   // an earlier write failed, cause unknown
    if (cause == 0) cause = standardOutputFailure;
    if (cause == 0 || cause == EPIPE) return status;
    reportFailure(program, "write error", fileErrorText(cause));
    return status == 0 ? 1 : status;
}

int programMain(int argc, char** argv, const ProgramInfo& info, int (*run)(const CommandLine&)) {
    startProgram(info);
    CommandLine line;
    std::string problem;
    int status = parseCommandLine(argc, argv, info.options, line, problem);
    if (status == 0 && info.maxOperands >= 0 &&
        line.operands.size() > static_cast<std::size_t>(info.maxOperands))
        status = 2;
    if (status != 0) {
        status = info.usageStatus;
        if (!problem.empty()) std::fprintf(stderr, "%s: %s\n", info.name, problem.c_str());
        std::fputs(info.usage, stderr);
    } else if (line.help) {
        std::printf("%s%s", info.usage, info.help);
    } else if (line.version) {
        std::printf("%s %s\n", info.name, SUITE_VERSION);
    } else {
        status = run(line);
    }
    return finishProgram(info.name, status);
}

}  // namespace dos
