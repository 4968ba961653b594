#include "blockseq/blockseq.h"

#include <charconv>

#include "platform/dos/basic_console.h"
#include "platform/dos/basic_file.h"
#include "platform/dos/names.h"

namespace blockseq {
namespace {

const char* const prompt = "input name of file or <CTL>C to abort";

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

// Opens from for reading and creates to; 0 or the failure with its file in subject.
int openPass(dos::LineReader& in, const std::string& from, dos::LineWriter& out,
             const std::string& to, std::string& subject) {
    if (const int error = dos::openForInput(in, from)) {
        subject = from;
        return error;
    }
    if (const int error = dos::createForOutput(out, to)) {
        dos::closeInput(in);
        subject = to;
        return error;
    }
    return dos::errNone;
}

// Closes both files of a pass; 0 or the first failure with its file in subject.
int closePass(dos::LineReader& in, const std::string& from, dos::LineWriter& out,
              const std::string& to, std::string& subject) {
    dos::closeInput(in);
    if (const int error = dos::closeOutput(out)) {
        subject = to;
        return error;
    }
    if (in.error != dos::errNone) subject = from;
    return in.error;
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
    std::string line;
    while (out.error == dos::errNone && dos::readLine(in, line)) {
        line.append("\r\n");
        dos::writeText(out, line);
    }
    return closePass(in, programPath, out, backupPath, subject);
}

int renumberFromBackup(const std::string& backupPath, const std::string& programPath,
                       std::string& subject) {
    dos::LineReader in;
    dos::LineWriter out;
    if (const int error = openPass(in, backupPath, out, programPath, subject)) return error;
    std::int64_t counter = 0;
    std::string line;
    while (out.error == dos::errNone && dos::readLine(in, line)) {
        if (isBlockLine(line)) {
            const std::string text = numberText(counter);
            dos::consolePrintLine(text);
            line.replace(3, 3, text, 0, 3);
            ++counter;
        }
        line.append("\r\n");
        dos::writeText(out, line);
    }
    return closePass(in, backupPath, out, programPath, subject);
}

int runBlockseq(const char* givenName) {
    showBanner();
    dos::consoleLocate(16, 10);
    std::string entry;
    if (!dos::consoleInputOrGiven(prompt, givenName, entry)) return 1;
    const std::string programName = dos::withDefaultExtension(dos::trimBlanks(entry), ".cnc");
    const std::string backupName = dos::withExtensionAtFirstDot(programName, ".old");
    const std::string programPath = dos::resolveExisting(dos::hostPath(programName));
    const std::string backupPath = dos::hostPath(backupName);

    std::string subject;
    int error = dos::errNone;
    if (dos::sameFile(programPath, backupPath)) {
        error = dos::errBadFileName;
        subject = backupName + " is the program file itself; nothing changed";
    } else {
        error = copyToBackup(programPath, backupPath, subject);
        if (error == dos::errNone) error = renumberFromBackup(backupPath, programPath, subject);
    }
    if (error != dos::errNone) {
        dos::consoleFailure(std::string(dos::errorName(error)) + ": " + subject);
        return 1;
    }
    dos::consoleFlush();
    return 0;
}

}  // namespace blockseq
