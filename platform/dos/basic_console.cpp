#include "platform/dos/basic_console.h"

#include "platform/dos/basic_file.h"
#include "platform/dos/names.h"
#include "platform/files/output.h"
#include "platform/dos/program.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <csignal>
#include <string_view>

#include <termios.h>
#include <unistd.h>

namespace dos {
namespace {

std::string pending;    // output not yet written
bool lineOpen = false;  // the cursor is behind text on its line
std::string inBuffer;   // bytes read from standard input, not yet taken
std::size_t inPos = 0;
volatile std::sig_atomic_t breakHit = 0;
constexpr std::size_t kMaxEntryLength = 255;

bool outputIsTerminal() {
    static const bool yes = ::isatty(STDOUT_FILENO) == 1;
    return yes;
}

bool inputIsTerminal() {
    static const bool yes = ::isatty(STDIN_FILENO) == 1;
    return yes;
}

void emit(std::string_view text) {
    pending.append(text);
    if (pending.size() >= (1u << 16)) consoleFlush();
}

void endLine() {
    if (lineOpen) emit("\n");
    lineOpen = false;
}

void onBreak(int) { breakHit = 1; }

// Ctrl-C interrupts a read in progress instead of ending the program.
struct BreakCatcher {
    struct sigaction previous {};
    BreakCatcher() {
        breakHit = 0;
        struct sigaction sa {};
        sa.sa_handler = onBreak;
        sigemptyset(&sa.sa_mask);
        sa.sa_flags = 0;  // no restart: read() returns EINTR
        ::sigaction(SIGINT, &sa, &previous);
    }
    ~BreakCatcher() { ::sigaction(SIGINT, &previous, nullptr); }
};

// Reads more input into inBuffer. 1 when bytes arrived, 0 at end of input, -1 on Ctrl-C.
int fillInput() {
    if (inPos > 0) {
        inBuffer.erase(0, inPos);
        inPos = 0;
    }
    char chunk[4096];
    for (;;) {
        if (breakHit) return -1;
        const ssize_t n = ::read(STDIN_FILENO, chunk, sizeof chunk);
        if (n > 0) {
            inBuffer.append(chunk, static_cast<std::size_t>(n));
            return 1;
        }
        if (n == 0) return 0;
        if (errno != EINTR) return 0;
    }
}

// One line of standard input without its line end, cut to the 255 characters a BASIC input
// line holds (the rest of the line is read and dropped). 1 with a line (a last line without an
// end counts), 0 at end of input, -1 on Ctrl-C.
int readInputLine(std::string& line) {
    consoleFlush();
    const BreakCatcher catcher;
    line.clear();
    bool any = false;  // a byte of this line was read
    for (;;) {
        const std::size_t nl = inBuffer.find('\n', inPos);
        const std::size_t end = nl == std::string::npos ? inBuffer.size() : nl;
        const std::size_t room = kMaxEntryLength + 1 - std::min(line.size(), kMaxEntryLength + 1);
        line.append(inBuffer, inPos, std::min(end - inPos, room));  // one more for a CR
        any = any || end > inPos || nl != std::string::npos;
        inPos = end;
        if (nl != std::string::npos) {
            ++inPos;
            break;
        }
        const int got = fillInput();
        if (got < 0) return -1;
        if (got == 0) {
            if (!any) return 0;
            break;
        }
    }
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.size() > kMaxEntryLength) line.resize(kMaxEntryLength);
    return 1;
}

// After a line was read: a terminal has echoed the entry and its Enter; elsewhere the entry is
// shown here so the output reads like the screen.
void echoEntry(const std::string& entry) {
    if (inputIsTerminal() && outputIsTerminal()) {
        lineOpen = false;
        return;
    }
    emit(entry);
    lineOpen = true;
    endLine();
}

void waitForKey() {
    consoleFlush();
    const BreakCatcher catcher;
    if (inputIsTerminal()) {
        termios saved{};
        if (::tcgetattr(STDIN_FILENO, &saved) != 0) return;
        termios raw = saved;
        raw.c_lflag &= static_cast<tcflag_t>(~(ICANON | ECHO));
        raw.c_cc[VMIN] = 1;
        raw.c_cc[VTIME] = 0;
        ::tcsetattr(STDIN_FILENO, TCSANOW, &raw);
        char key = 0;
        while (::read(STDIN_FILENO, &key, 1) < 0 && errno == EINTR && !breakHit) {
        }
        ::tcsetattr(STDIN_FILENO, TCSANOW, &saved);
        return;
    }
    if (inPos < inBuffer.size() || fillInput() > 0) ++inPos;
}

}  // namespace

const char* errorName(int error) {
    switch (error) {
        case errOverflow: return "Overflow";
        case errStringTooLong: return "String too long";
        case errFileNotFound: return "File not found";
        case errDiskFull: return "Disk full";
        case errBadFileName: return "Bad file name";
        case errPermissionDenied: return "Permission denied";
        case errPathNotFound: return "Path not found";
        default: return "Device I/O error";
    }
}

int basicError(int cause) {
    switch (cause) {
        case 0: return errNone;
        case errLineTooLong: return errStringTooLong;
        case errNoSuchFolder:
        case ENOTDIR: return errPathNotFound;
        case errSymbolicLink:
        case errNotRegularFile:
        case errIsInput: return errBadFileName;
        case errInUse:
        case errStickyFolder:
        case errFolderNotWritable: return errPermissionDenied;
        case ENOENT: return errFileNotFound;
        case EACCES:
        case EPERM:
        case EROFS:
        case ETXTBSY: return errPermissionDenied;
        case ENOSPC:
        case EDQUOT:
        case EFBIG: return errDiskFull;
        case ENAMETOOLONG:
        case EISDIR:
        case EINVAL:
        case ELOOP: return errBadFileName;
        default: return errDeviceIo;
    }
}

std::string failureSubject(const std::string& name, int cause) {
    // Causes that the error's name says already; every other one is named after the file
    // ("Permission denied: P.cnc: Read-only file system").
    const bool said = cause == 0 || cause == ENOENT || cause == EACCES || cause == ENOSPC ||
                      cause == EFBIG || cause == errNoSuchFolder || cause == ENOTDIR ||
                      cause == errLineTooLong;
    return said ? name : name + ": " + fileErrorText(cause);
}

void consoleFlush() {
    // A screen that is gone leaves nothing sensible to do here; the end of the program reports it.
    if (const int cause = writeAll(STDOUT_FILENO, pending)) noteStandardOutputFailure(cause);
    pending.clear();
}

void consoleClear() {
    if (outputIsTerminal()) {
        emit("\x1b[H\x1b[2J");
        lineOpen = false;
    } else {
        endLine();
    }
}

void consoleLocate(int row, int col) {
    if (!outputIsTerminal()) {
        endLine();
        return;
    }
    emit("\x1b[" + std::to_string(row) + ";" + std::to_string(col) + "H");
    lineOpen = col > 1;
}

void consolePrint(const std::string& text) {
    emit(text);
    if (!text.empty()) lineOpen = true;
}

void consolePrintLine(std::string_view text) {
    pending.append(text);
    emit("\n");
    lineOpen = false;
}

int consoleInput(const std::string& prompt, std::string& entry) {
    for (;;) {
        consolePrint(prompt + "? ");
        const int got = readInputLine(entry);
        if (got <= 0) {
            lineOpen = true;  // behind the prompt, or behind the terminal's "^C"
            endLine();
            consolePrintLine("*Break*");
            consoleFlush();
            return 0;
        }
        echoEntry(entry);
        if (entry.find(',') == std::string::npos) return 1;
        consolePrintLine("Redo from start");
    }
}

int consoleLineInput(std::string& line) {
    const int got = readInputLine(line);
    if (got <= 0) {
        endLine();
        consoleFlush();
        return 0;
    }
    echoEntry(line);
    return 1;
}

void consoleErrorLine(const std::string& message) {
    if (outputIsTerminal()) return;
    consoleFlush();
    (void)writeAll(STDERR_FILENO, message + "\n");
}

void consoleFailure(const std::string& message) {
    endLine();
    if (outputIsTerminal()) consolePrintLine(message);
    consoleErrorLine(message);
    consolePrintLine("Hit any key to return to system");
    waitForKey();
    consoleFlush();
}

int consoleAskFileName(std::initializer_list<const char*> banner, int rowStep,
                       const std::string& prompt, const char* given, const char* defaultExtension,
                       std::string& name, std::string& path) {
    consoleClear();
    int row = 10;
    for (const char* text : banner) {
        consoleLocate(row, 10);
        consolePrintLine(text);
        row += rowStep;
    }
    consoleLocate(16, 10);
    std::string entry;
    if (given == nullptr) {
        if (!consoleInput(prompt, entry)) return 0;
        entry = trimBlanks(entry);
    } else {
        entry = given;
        consolePrintLine(prompt + "? " + entry);
    }
    name = withDefaultExtension(entry, defaultExtension);
    path = resolveExisting(hostPath(name));
    return 1;
}

}  // namespace dos
