// The terminal console: shows the video memory with ncursesw and reads keys as BIOS codes.
#include "platform/screen/backend.h"
#include "platform/screen/bios.h"
#include "platform/screen/console.h"
#include "platform/screen/cp437.h"
#include "platform/screen/keys.h"

#include <curses.h>
#include <term.h>

#include <langinfo.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cerrno>
#include <clocale>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>

namespace console {
namespace {

using backend::Console;
using backend::active;

constexpr int kColumns = 80;
constexpr int kRows = 25;

SCREEN* terminal = nullptr;
uint8_t mode = 3;
bool sixteenColours = false;
bool pairReady[256];

uint16_t shown[kRows * kColumns];
bool shownValid = false;
int cursorVisibility = -1;

uint16_t waitingKey = 0;  // a key taken from the terminal by a peek, not yet read

using Clock = std::chrono::steady_clock;
Clock::time_point animationStart;

// Given back from a signal handler: only async-signal-safe calls there.
struct termios shellModes;
bool haveShellModes = false;
char restoreCodes[256];
std::size_t restoreLength = 0;

constexpr int kFatalSignals[] = {SIGHUP, SIGINT,  SIGQUIT, SIGTERM, SIGPIPE, SIGABRT,
                                 SIGSEGV, SIGBUS, SIGFPE,  SIGILL,  SIGXCPU, SIGXFSZ};

void onFatalSignal(int signal) {
    if (restoreLength > 0) {
        ssize_t ignored = write(STDOUT_FILENO, restoreCodes, restoreLength);
        (void)ignored;
    }
    if (haveShellModes) tcsetattr(STDIN_FILENO, TCSANOW, &shellModes);
    // The handler was reset on entry: the signal now takes its default course.
    raise(signal);
}

void appendCapability(const char* name) {
    char* codes = tigetstr(name);
    if (codes == nullptr || codes == reinterpret_cast<char*>(-1)) return;
    const std::size_t n = std::strlen(codes);
    if (restoreLength + n >= sizeof restoreCodes) return;
    std::memcpy(restoreCodes + restoreLength, codes, n);
    restoreLength += n;
}

void catchFatalSignals() {
    appendCapability("rmkx");
    appendCapability("sgr0");
    appendCapability("cnorm");
    appendCapability("rmcup");
    struct sigaction action {};
    action.sa_handler = onFatalSignal;
    action.sa_flags = SA_RESETHAND | SA_NODEFER;
    sigemptyset(&action.sa_mask);
    for (int signal : kFatalSignals) sigaction(signal, &action, nullptr);
}

[[noreturn]] void refuse(const char* why) {
    std::fprintf(stderr, "%s: %s\n", program_invocation_short_name, why);
    std::exit(kTerminalRefused);
}

void checkTerminalSize() {
    struct winsize size {};
    if (!isatty(STDIN_FILENO) || !isatty(STDOUT_FILENO) ||
        ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) != 0)
        refuse("needs a terminal of at least 80 x 25 characters");
    if (size.ws_col < kColumns || size.ws_row < kRows) {
        char message[160];
        std::snprintf(message, sizeof message,
                      "the terminal has %d columns and %d rows, at least 80 x 25 are needed",
                      size.ws_col, size.ws_row);
        refuse(message);
    }
}

// Glyphs need a UTF-8 locale; the user's is taken when it is one.
void chooseLocale() {
    std::setlocale(LC_ALL, "");
    if (std::strcmp(nl_langinfo(CODESET), "UTF-8") != 0) std::setlocale(LC_CTYPE, "C.UTF-8");
}

// CGA colour number to the ANSI one: CGA counts blue, green, red; ANSI red, green, blue.
constexpr short kAnsi[16] = {0, 4, 2, 6, 1, 5, 3, 7, 8, 12, 10, 14, 9, 13, 11, 15};

void chooseColours() {
    if (!has_colors() || start_color() == ERR || COLORS < 8 || COLOR_PAIRS < 64) {
        mode = 7;
        return;
    }
    mode = 3;
    sixteenColours = COLORS >= 16 && COLOR_PAIRS >= 256;
    // Pair 0 is black on black, as the attribute 00h it stands for.
    assume_default_colors(COLOR_BLACK, COLOR_BLACK);
}

// Colour attribute byte to curses attributes and pair.
attr_t colourAttributes(uint8_t attribute, short& pair) {
    const int foreground = attribute & 15;
    const int background = attribute >> 4;
    attr_t extra = A_NORMAL;
    if (sixteenColours) {
        pair = static_cast<short>(background * 16 + foreground);
    } else {
        pair = static_cast<short>((background & 7) * 8 + (foreground & 7));
        if (foreground & 8) extra = A_BOLD;
    }
    if (pair != 0 && !pairReady[pair]) {
        if (sixteenColours)
            init_pair(pair, kAnsi[foreground], kAnsi[background]);
        else
            init_pair(pair, kAnsi[foreground & 7], kAnsi[background & 7]);
        pairReady[pair] = true;
    }
    return extra;
}

// Monochrome attribute byte: 70h reverse, foreground 1 underlined, 00h and 08h unseen,
// bit 3 bright.
attr_t monochromeAttributes(uint8_t attribute, bool& unseen) {
    const int foreground = attribute & 7;
    const int background = (attribute >> 4) & 7;
    unseen = foreground == 0 && background == 0;
    attr_t result = A_NORMAL;
    if (background == 7 && foreground == 0)
        result = A_REVERSE;
    else if (foreground == 1 && background == 0)
        result = A_UNDERLINE;
    if (attribute & 8) result |= A_BOLD;
    return result;
}

void drawCell(int row, int column, uint16_t cell) {
    const uint8_t attribute = static_cast<uint8_t>(cell >> 8);
    short pair = 0;
    attr_t attributes;
    bool unseen = false;
    if (mode == 7)
        attributes = monochromeAttributes(attribute, unseen);
    else
        attributes = colourAttributes(attribute, pair);
    const wchar_t glyph[2] = {
        unseen ? L' ' : static_cast<wchar_t>(cp437ToUnicode(static_cast<uint8_t>(cell))), 0};
    cchar_t c;
    setcchar(&c, glyph, attributes, pair, nullptr);
    // The bottom right cell cannot move the cursor on; curses reports that, and draws it.
    mvwadd_wch(stdscr, row, column, &c);
}

void present() {
    const uint16_t* page = bios::videoMemory(shownSegment());
    for (int row = 0; row < kRows; ++row)
        for (int column = 0; column < kColumns; ++column) {
            const int i = row * kColumns + column;
            if (shownValid && shown[i] == page[i]) continue;
            drawCell(row, column, page[i]);
            shown[i] = page[i];
        }
    shownValid = true;
    uint8_t start, end, column, row;
    bios::readCursorType(start, end);
    bios::readCursorPosition(column, row);
    const int visibility = (start & 0x20) ? 0 : (start <= 2 ? 2 : 1);
    if (visibility != cursorVisibility) {
        curs_set(visibility);
        cursorVisibility = visibility;
    }
    wmove(stdscr, row < kRows ? row : kRows - 1, column < kColumns ? column : kColumns - 1);
    wrefresh(stdscr);
}

void stopAtExit() { stopTerminal(); }

constexpr int kFailedReadsOfAGoneTerminal = 1000;

// The terminal went away (hung up, input closed): the program ends as a hang-up ends it.
[[noreturn]] void endAsHungUp() {
    stopTerminal();
    std::signal(SIGHUP, SIG_DFL);
    raise(SIGHUP);
    std::_Exit(128 + SIGHUP);
}

// After an Esc: a letter already behind it was typed with Alt; anything else is left for the
// next read.
uint16_t altOrEscape() {
    wtimeout(stdscr, 0);
    wint_t next = 0;
    const int got = wget_wch(stdscr, &next);
    if (got == OK) {
        if (const uint16_t alt = decodeAltKey(static_cast<int>(next))) return alt;
        unget_wch(static_cast<wchar_t>(next));
    } else if (got == KEY_CODE_YES) {
        ungetch(static_cast<int>(next));
    }
    return bios::kKeyEsc;
}

}  // namespace

void startTerminal() {
    if (active == Console::terminal) return;
    checkTerminalSize();
    chooseLocale();
    haveShellModes = tcgetattr(STDIN_FILENO, &shellModes) == 0;
    terminal = newterm(nullptr, stdout, stdin);
    if (terminal == nullptr) refuse("cannot drive this terminal (check TERM)");
    set_term(terminal);
    catchFatalSignals();
    std::atexit(stopAtExit);
    raw();
    noecho();
    nonl();
    intrflush(stdscr, FALSE);
    keypad(stdscr, TRUE);
    set_escdelay(25);
    chooseColours();
    active = Console::terminal;
    backend::resetVideo();
    shownValid = false;
    cursorVisibility = -1;
    waitingKey = 0;
}

void stopTerminal() {
    if (active != Console::terminal) return;
    active = Console::none;
    endwin();
    delscreen(terminal);
    terminal = nullptr;
    restoreLength = 0;
    for (int signal : kFatalSignals) std::signal(signal, SIG_DFL);
}

void showPage() {
    if (active == Console::terminal) present();
}

void presentFrame(int frame, int frames) {
    if (active == Console::headless) {
        backend::headlessFrame();
        return;
    }
    if (active != Console::terminal) return;
    if (frame == 0) animationStart = Clock::now();
    present();
    if (frames > 1)
        std::this_thread::sleep_until(animationStart + std::chrono::milliseconds(
                                                           kAnimationMilliseconds * (frame + 1) / frames));
}

namespace backend {

uint8_t terminalMode() { return active == Console::terminal ? mode : 3; }

uint16_t terminalKey(bool wait) {
    present();
    if (waitingKey != 0) {
        const uint16_t key = waitingKey;
        if (wait) waitingKey = 0;
        return key;
    }
    // A peek waits a millisecond, so that a loop waiting for a key does not spin.
    wtimeout(stdscr, wait ? -1 : 1);
    for (int failedReads = 0;;) {
        wint_t ch = 0;
        const int got = wget_wch(stdscr, &ch);
        if (got == ERR) {
            if (!wait) return 0;
            // A waiting read fails at once, again and again, only when the terminal is gone.
            if (++failedReads == kFailedReadsOfAGoneTerminal) endAsHungUp();
            continue;
        }
        if (got == KEY_CODE_YES && ch == KEY_RESIZE) {
            clearok(stdscr, TRUE);
            shownValid = false;
            present();
            continue;
        }
        uint16_t key = decodeKey(static_cast<int>(ch), got == KEY_CODE_YES);
        if (got == OK && ch == 27) key = altOrEscape();
        if (key == 0) continue;
        if (!wait) waitingKey = key;
        return key;
    }
}

}  // namespace backend
}  // namespace console
