#include "blockseq/blockseq.h"

#include <charconv>

#include "platform/dos/basic_console.h"
#include "platform/dos/basic_file.h"
#include "platform/dos/breaks.h"
#include "platform/dos/files.h"
#include "platform/dos/names.h"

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

void showBanner() {
    dos::consoleClear();
    dos::consoleLocate(10, 10);
    dos::consolePrintLine("This program will renumber an existing cnc source file in EMCO format");
    dos::consoleLocate(12, 10);
    dos::consolePrintLine("It assumes <infile>.CNC, and will copy the original to <infile>.old");
    dos::consoleLocate(14, 10);
    dos::consolePrintLine("and will put the renumbered program in <infile>.CNC");
}

// Opens from for reading and starts to; 0 or the failure with its file in subject.
int openPass(dos::LineReader& in, const std::string& from, dos::LineWriter& out,
             const std::string& to, std::string& subject) {
    if (const int error = dos::openForInput(in, from)) {
        subject = dos::failureSubject(from, error, in.cause);
        return error;
    }
    if (const int error = dos::createForOutput(out, to)) {
        dos::closeInput(in);
        subject = dos::failureSubject(to, error, out.cause);
        return error;
    }
    return dos::errNone;
}

// Ends a pass after its last line: the output takes its name only when the whole input was read
// and written; 0 or the first failure with its file in subject.
int closePass(dos::LineReader& in, const std::string& from, dos::LineWriter& out,
              const std::string& to, std::int64_t lines, std::string& subject) {
    dos::closeInput(in);
    if (in.error != dos::errNone) {
        dos::abandonOutput(out);
        subject = in.error == dos::errStringTooLong
                      ? "line " + std::to_string(lines + 1) + " of " + from + " is longer than " +
                            std::to_string(dos::maxLineLength) + " characters; nothing changed"
                      : dos::failureSubject(from, in.error, in.cause);
        return in.error;
    }
    if (stopRequested()) {
        dos::abandonOutput(out);
        return errBreak;
    }
    if (const int error = dos::closeOutput(out)) {
        subject = dos::failureSubject(to, error, out.cause);
        return error;
    }
    return dos::errNone;
}

}  // namespace

bool isBlockLine(std::string_view line) {
    return line.size() >= 6 && isNumberChar(line[3]) && isNumberChar(line[4]) &&
           isNumberChar(line[5]);
}

std::string numberText(std::int64_t counter) {
    char digits[24];
    const auto end = std::to_chars(digits, digits + sizeof digits, counter).ptr;
    std::string text(digits, end);
    if (text.size() < 3) text.insert(0, 3 - text.size(), '0');
    return text;
}

int copyToBackup(const std::string& programPath, const std::string& backupPath,
                 std::string& subject) {
    dos::LineReader in;
    dos::LineWriter out;
    if (const int error = openPass(in, programPath, out, backupPath, subject)) return error;
    std::int64_t lines = 0;
    std::string line;
    while (out.error == dos::errNone && !stopRequested() && dos::readLine(in, line)) {
        line.append("\r\n");
        dos::writeText(out, line);
        ++lines;
    }
    return closePass(in, programPath, out, backupPath, lines, subject);
}

int renumberFromBackup(const std::string& backupPath, const std::string& programPath,
                       std::string& subject) {
    dos::LineReader in;
    dos::LineWriter out;
    if (const int error = openPass(in, backupPath, out, programPath, subject)) return error;
    std::int64_t counter = 0;
    std::int64_t lines = 0;
    std::string line;
    while (out.error == dos::errNone && !stopRequested() && dos::readLine(in, line)) {
        ++lines;
        if (isBlockLine(line)) {
            const std::string text = numberText(counter);
            dos::consolePrintLine(text);
            line.replace(3, 3, text, 0, 3);
            ++counter;
        }
        line.append("\r\n");
        dos::writeText(out, line);
    }
    return closePass(in, backupPath, out, programPath, lines, subject);
}

int runBlockseq(const char* givenName) {
    showBanner();
    dos::consoleLocate(16, 10);
    std::string entry;
    if (!dos::consoleInputOrGiven(prompt, givenName, entry)) return 1;
    // A typed answer loses its blanks as BASIC's INPUT takes it; a name given on the command line
    // is taken as it stands (" P.cnc" is a file name of its own).
    const std::string programName =
        dos::withDefaultExtension(givenName != nullptr ? entry : dos::trimBlanks(entry), ".cnc");
    const std::string backupName = dos::withExtensionAtFirstDot(programName, ".old");
    const std::string programPath = dos::resolveExisting(dos::hostPath(programName));
    const std::string backupPath = dos::hostPath(backupName);

    // From here a break or a file-size limit stops a pass, which then changes nothing.
    dos::catchBreaks();
    dos::reportOversizeWritesAsFailures();
    std::string subject;
    int error = dos::errNone;
    if (dos::sameFile(programPath, backupPath)) {
        error = dos::errBadFileName;
        subject = backupName + " is the program file itself; nothing changed";
    } else {
        error = copyToBackup(programPath, backupPath, subject);
        if (error == dos::errNone) error = renumberFromBackup(backupPath, programPath, subject);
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
