#include "blockseq/blockseq.h"

#include <charconv>
#include <cstring>

#include "platform/dos/basic_console.h"
#include "platform/dos/basic_file.h"
#include "platform/dos/breaks.h"

namespace blockseq {
namespace {

const char* const prompt = "input name of file or <CTL>C to abort";
// A pass stopped by Ctrl-C or a termination request (no BASIC error number).
constexpr int errBreak = -1;

bool breakSeen = false;

// True from the first break on.
bool stopRequested() {
    if (dos::takeBreak()) breakSeen = true;
    return breakSeen;
}

bool isNumberChar(char c) { return c == ' ' || c == ':' || (c >= '0' && c <= '9'); }

// Opens the program for reading and starts the output `to`; 0 or the failure with its file in
// subject.
int openPass(dos::LineReader& in, const std::string& from, dos::LineWriter& out,
             const std::string& to, const dos::OutputRules& rules, std::string& subject) {
    if (const int cause = dos::openForInput(in, from)) {
        subject = dos::failureSubject(from, cause);
        return dos::basicError(cause);
    }
    if (const int cause = dos::createForOutput(out, to, rules)) {
        dos::closeInput(in);
        subject = cause == dos::errIsInput ? to + " is the program file itself; nothing changed"
                                           : dos::failureSubject(to, cause);
        return dos::basicError(cause);
    }
    return dos::errNone;
}

// Ends a pass after its last line: 0 when the whole input was read and the output is on the
// disk under its temporary name, or the first failure with its file in subject.
int endPass(dos::LineReader& in, const std::string& from, dos::LineWriter& out,
            const std::string& to, std::int64_t lines, std::string& subject) {
    dos::closeInput(in);
    if (in.cause != 0) {
        subject = in.cause == dos::errLineTooLong
                      ? "line " + std::to_string(lines + 1) + " of " + from + " is longer than " +
                            std::to_string(dos::kMaxLineLength) + " characters; nothing changed"
                      : dos::failureSubject(from, in.cause);
        return dos::basicError(in.cause);
    }
    if (stopRequested()) return errBreak;
    if (const int cause = dos::flushLines(out)) {
        subject = dos::failureSubject(to, cause);
        return dos::basicError(cause);
    }
    return dos::errNone;
}

// The program's lines as they are into `out`, the backup.
int copyToBackup(const std::string& programPath, const std::string& backupPath,
                 dos::LineWriter& out, std::string& subject) {
    dos::LineReader in;
    const dos::OutputRules rules = {.notInput = programPath, .copyOf = programPath};
    if (const int error = openPass(in, programPath, out, backupPath, rules, subject))
        return error;
    std::int64_t lines = 0;
    if (dos::isPlainLineFile(in)) {
        dos::copyRestOfFile(in, out);  // the lines written again would be the same bytes
    } else {
        std::string_view line;
        std::string spill;
        while (out.cause == 0 && !stopRequested() && dos::readLine(in, line, spill)) {
            dos::writeText(out, line);
            dos::writeText(out, "\r\n");
            ++lines;
        }
    }
    return endPass(in, programPath, out, backupPath, lines, subject);
}

// The program's lines with new block numbers into `out`, each number shown.
int renumberLines(const std::string& programPath, dos::LineWriter& out, std::string& subject) {
    dos::LineReader in;
    if (const int error = openPass(in, programPath, out, programPath, {}, subject)) return error;
    std::int64_t counter = 0;
    std::int64_t lines = 0;
    std::string_view line;
    std::string spill;
    static char record[dos::kMaxLineLength + 2];  // the line written, with its CR LF
    while (out.cause == 0 && !stopRequested() && dos::readLine(in, line, spill)) {
        ++lines;
        std::memcpy(record, line.data(), line.size());
        if (isBlockLine(line)) {
            const NumberText text = numberText(counter);
            dos::consolePrintLine(text.view());
            std::memcpy(record + 3, text.digits, 3);
            ++counter;
        }
        std::memcpy(record + line.size(), "\r\n", 2);
        dos::writeText(out, std::string_view(record, line.size() + 2));
    }
    return endPass(in, programPath, out, programPath, lines, subject);
}

// Gives the durable output its name; 0 or the failure with its file in subject.
int install(dos::LineWriter& out, const std::string& to, std::string& subject) {
    if (const int cause = dos::closeOutput(out)) {
        subject = dos::failureSubject(to, cause);
        return dos::basicError(cause);
    }
    return dos::errNone;
}

}  // namespace

bool isBlockLine(std::string_view line) {
    return line.size() >= 6 && isNumberChar(line[3]) && isNumberChar(line[4]) &&
           isNumberChar(line[5]);
}

NumberText numberText(std::int64_t counter) {
    NumberText text{};
    char* start = text.digits + 2;  // room for two leading zeros
    const auto end = std::to_chars(start, text.digits + sizeof text.digits, counter).ptr;
    while (end - start < 3) *--start = '0';
    text.length = static_cast<std::size_t>(end - start);
    std::memmove(text.digits, start, text.length);
    return text;
}

int renumberProgram(const std::string& programPath, const std::string& backupPath,
                    std::string& subject) {
    dos::LineWriter backup, renumbered;
    int error = copyToBackup(programPath, backupPath, backup, subject);
    if (error == dos::errNone) error = renumberLines(programPath, renumbered, subject);
    if (error == dos::errNone && stopRequested()) error = errBreak;
    // Both files are on the disk before either name changes.
    if (error == dos::errNone) error = install(backup, backupPath, subject);
    if (error == dos::errNone) error = install(renumbered, programPath, subject);
    dos::abandonOutput(backup);
    dos::abandonOutput(renumbered);
    return error;
}

int runBlockseq(const char* givenName) {
    std::string programName, programPath;
    if (!dos::consoleAskFileName(
            {"This program will renumber an existing cnc source file in EMCO format",
             "It assumes <infile>.CNC, and will copy the original to <infile>.old",
             "and will put the renumbered program in <infile>.CNC"},
            2, prompt, givenName, ".cnc", programName, programPath))
        return 1;
    const std::string backupName = dos::withExtensionAtFirstDot(programName, ".old");
    const std::string backupPath = dos::hostPath(backupName);

    // From here a break stops the run, which then changes nothing.
    dos::catchBreaks();
    std::string subject;
    int error = dos::errNone;
    if (dos::checkOutput(backupPath, {.notInput = programPath}) == dos::errIsInput) {
        error = dos::errBadFileName;  // told before anything is read, by the name as typed
        subject = backupName + " is the program file itself; nothing changed";
    } else {
        error = renumberProgram(programPath, backupPath, subject);
    }
    if (error == errBreak) {
        dos::consolePrintLine("*Break*");
        dos::consoleErrorLine("*Break*: " + programPath + " left as it was");
        dos::consoleFlush();
        return 1;
    }
    if (error != dos::errNone) {
        dos::consoleFailure(std::string(dos::errorName(error)) + ": " + subject);
        return 1;
    }
    dos::consoleFlush();
    return 0;
}

}  // namespace blockseq
