// The terminal console: shows the video memory with ncursesw and reads keys as BIOS codes.
#include "platform/screen/backend.h"
#include "platform/screen/bios.h"
#include "platform/screen/console.h"
#include "platform/screen/cp437.h"
#include "platform/screen/keys.h"

#include <curses.h>
#include <term.h>

#include <langinfo.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cerrno>
#include <clocale>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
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

uint16_t waitingKey = 0;    // a key taken from the terminal by a peek, not yet read
bool cursorParked = false;  // the terminal cannot hide its cursor: it waits in a corner

// Bytes from the terminal not yet decoded into keys.
unsigned char input[256];
int inputCount = 0;
volatile sig_atomic_t resized = 0;

// How long a lone Escape waits for the rest of a sequence (ESCDELAY, as curses takes it, from
// 1 to 1000 ms), and how long the further bytes of a sequence that has begun are waited for.
constexpr int kEscapeDelayMilliseconds = 25;
constexpr int kSequenceDelayMilliseconds = 100;
int escapeDelay = kEscapeDelayMilliseconds;

using Clock = std::chrono::steady_clock;
Clock::time_point animationStart;

// Given back from a signal handler: only async-signal-safe calls there.
struct termios shellModes;
bool haveShellModes = false;
char restoreCodes[256];
std::size_t restoreLength = 0;

constexpr int kFatalSignals[] = {SIGHUP, SIGINT, SIGQUIT, SIGTERM, SIGPIPE, SIGABRT,
                                 SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGXCPU, SIGXFSZ};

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

// "needs at least 80 x 25 (now W x H)", of a terminal `width` columns wide, `height` rows high.
std::string sizeNeeded(int width, int height) {
    char text[80];
    std::snprintf(text, sizeof text, "needs at least %d x %d (now %d x %d)", kColumns, kRows,
                  width, height);
    return text;
}

void checkTerminalSize() {
    struct winsize size {};
    if (!isatty(STDIN_FILENO) || !isatty(STDOUT_FILENO) ||
        ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) != 0)
        refuse("needs a terminal of at least 80 x 25 characters");
    if (size.ws_col < kColumns || size.ws_row < kRows)
        refuse(sizeNeeded(size.ws_col, size.ws_row).c_str());
}

// The terminal must be known and able to move its cursor.
void checkTerminalType() {
    const char* type = std::getenv("TERM");
    char message[200];
    int error = 0;
    if (type == nullptr || *type == '\0' || setupterm(nullptr, STDOUT_FILENO, &error) != OK) {
        std::snprintf(message, sizeof message,
                      "TERM=%s is not a terminal type known here (no terminfo entry)",
                      type ? type : "");
        refuse(message);
    }
    const char* move = tigetstr("cup");
    const bool moves = move != nullptr && move != reinterpret_cast<char*>(-1) && tigetflag("hc") <= 0;
    del_curterm(cur_term);
    if (!moves) {
        std::snprintf(message, sizeof message,
                      "TERM=%s cannot move the cursor; a terminal such as xterm is needed",
                      type);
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

// Brightness of the 16 CGA colours (luma of their RGB values).
constexpr int kBrightness[16] = {0, 19, 100, 119, 51, 70, 101, 170, 85, 104, 185, 204, 136, 155, 236, 255};

// Attribute byte without colours: a background brighter than its text shows as reverse video
// (bars, the " Press any key " label), bright text as bold, dark grey as dim, text in the
// colour of its background not at all.
attr_t monochromeAttributes(uint8_t attribute, bool& unseen) {
    const int foreground = attribute & 15;
    const int background = (attribute >> 4) & 15;
    unseen = foreground == background;
    if (kBrightness[background] > kBrightness[foreground]) return A_REVERSE;
    if (foreground == 8) return A_DIM;
    return (foreground & 8) ? A_BOLD : A_NORMAL;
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

void onResize(int) { resized = 1; }

// The terminal's size now, taken by curses; the whole screen is drawn again at the next present.
void applyNewSize() {
    resized = 0;
    struct winsize size {};
    if (ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_row > 0 && size.ws_col > 0)
        resize_term(size.ws_row, size.ws_col);
    clearok(curscr, TRUE);
    shownValid = false;
}

bool tooSmall() { return COLS < kColumns || LINES < kRows; }

// In place of the screen while the terminal is too small for it: what it needs, in light grey,
// from the top left corner on (words that do not fit a row go on the next one).
void presentSizeNeeded() {
    const std::string text =
        std::string(program_invocation_short_name) + ": " + sizeNeeded(COLS, LINES);
    werase(stdscr);
    int row = 0, column = 0;
    for (std::size_t at = 0; at < text.size();) {
        const std::size_t end = std::min(text.find(' ', at), text.size());
        const int length = static_cast<int>(end - at);
        if (column > 0 && column + length > COLS) ++row, column = 0;
        for (; at < end && row < LINES; ++at) {
            drawCell(row, column, static_cast<uint16_t>(0x0700 | static_cast<uint8_t>(text[at])));
            if (++column == COLS) ++row, column = 0;
        }
        at = end + 1;  // the space: a column, unless the row ends there
        if (column > 0) ++column;
    }
    wmove(stdscr, LINES - 1, 0);
    wrefresh(stdscr);
    shownValid = false;  // the whole screen is drawn once it fits again
}

void present() {
    if (resized) applyNewSize();
    if (tooSmall()) {
        presentSizeNeeded();
        return;
    }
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
        cursorParked = curs_set(visibility) == ERR && visibility == 0;
        cursorVisibility = visibility;
    }
    if (cursorParked)
        wmove(stdscr, kRows - 1, kColumns - 1);
    else
        wmove(stdscr, row < kRows ? row : kRows - 1, column < kColumns ? column : kColumns - 1);
    wrefresh(stdscr);
}

void stopAtExit() { stopTerminal(); }

// The terminal went away (hung up, input closed): the program ends as a hang-up ends it.
[[noreturn]] void endAsHungUp() {
    stopTerminal();
    std::signal(SIGHUP, SIG_DFL);
    raise(SIGHUP);
    std::_Exit(128 + SIGHUP);
}

// The terminal's size now: the whole screen drawn again (or what it needs, when too small).
void takeNewSize() {
    applyNewSize();
    present();
}

// While the terminal is smaller than the screen: it shows what it needs, and the keys typed
// meanwhile, on a screen nobody sees, are dropped. A read waits until the terminal has grown;
// a peek does not wait. True once the screen fits.
bool waitUntilItFits(bool wait) {
    constexpr int kSizeCheckMilliseconds = 250;  // a resize between check and poll is seen soon
    for (;;) {
        if (resized) takeNewSize();
        if (!tooSmall()) return true;
        inputCount = 0;
        waitingKey = 0;
        struct pollfd ready {
            STDIN_FILENO, POLLIN, 0
        };
        const int got = poll(&ready, 1, wait ? kSizeCheckMilliseconds : 0);
        if (got < 0 && errno != EINTR) endAsHungUp();
        if (got <= 0) {
            if (!wait) return false;
            continue;
        }
        unsigned char dropped[256];
        const ssize_t n = read(STDIN_FILENO, dropped, sizeof dropped);
        if (n == 0 || (n < 0 && errno != EINTR && errno != EAGAIN)) endAsHungUp();
        if (!wait) return false;
    }
}

bool (*keyWaitEnds)() = nullptr;  // setTerminalKeyWaitEnd

// A wait for a key that a signal interrupted ends here.
bool interruptedWaitEnds(int milliseconds) { return milliseconds < 0 && keyWaitEnds != nullptr && keyWaitEnds(); }

// Waits up to `milliseconds` (negative: as long as it takes) for bytes from the terminal and
// keeps them; false when none came in time, or when a signal ended the wait (keyWaitEnds).
bool readInput(int milliseconds) {
    for (;;) {
        if (resized) takeNewSize();
        if (milliseconds < 0) waitUntilItFits(true);  // a key read while the screen is unseen
        if (interruptedWaitEnds(milliseconds)) return false;
        struct pollfd ready {
            STDIN_FILENO, POLLIN, 0
        };
        const int got = poll(&ready, 1, milliseconds);
        if (got == 0) return false;
        if (got < 0) {
            if (errno == EINTR && interruptedWaitEnds(milliseconds)) return false;
            if (errno == EINTR) continue;
            endAsHungUp();
        }
        const ssize_t n = read(STDIN_FILENO, input + inputCount, sizeof input - static_cast<std::size_t>(inputCount));
        if (n > 0) {
            inputCount += static_cast<int>(n);
            return true;
        }
        if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
        endAsHungUp();  // end of input or an error: the terminal is gone
    }
}

// Ctrl-Z: the terminal is given back and the program stops, as a shell's job does; when it
// goes on, the whole screen is drawn again. Where no shell can resume it (stop signals
// ignored, or no job control around it), the stop does not happen and the program goes on.
void suspend() {
    struct sigaction current {};
    sigaction(SIGTSTP, nullptr, &current);
    if (current.sa_handler == SIG_IGN) return;
    endwin();
    struct sigaction stop {};
    stop.sa_handler = SIG_DFL;
    sigemptyset(&stop.sa_mask);
    sigaction(SIGTSTP, &stop, nullptr);
    raise(SIGTSTP);
    sigaction(SIGTSTP, &current, nullptr);
    cursorVisibility = -1;
    takeNewSize();
}

// The next key from the terminal; 0 when `wait` is false and none came within a millisecond
// (a loop waiting for a key does not spin).
uint16_t nextKey(bool wait) {
    for (;;) {
        if (inputCount == 0 && !readInput(wait ? -1 : 1)) return 0;
        DecodedKey key = decodeTerminalKey(input, inputCount, true);
        while (key.length == 0) {
            const bool lone = inputCount == 1 && input[0] == 0x1B;
            const bool more = readInput(lone ? escapeDelay : kSequenceDelayMilliseconds);
            key = decodeTerminalKey(input, inputCount, more);
        }
        inputCount -= key.length;
        std::memmove(input, input + key.length, static_cast<std::size_t>(inputCount));
        if (key.code == bios::kKeyCtrlZ) {
            suspend();
            continue;
        }
        if (key.code != 0) return key.code;
    }
}

int escapeDelayFromEnvironment() {
    const char* text = std::getenv("ESCDELAY");
    char* end = nullptr;
    const long delay = text != nullptr ? std::strtol(text, &end, 10) : 0;
    if (text == nullptr || end == text || *end != '\0' || delay < 1 || delay > 1000)
        return kEscapeDelayMilliseconds;
    return static_cast<int>(delay);
}

}  // namespace

void startTerminal() {
    if (active == Console::terminal) return;
    checkTerminalSize();
    checkTerminalType();
    chooseLocale();
    haveShellModes = tcgetattr(STDIN_FILENO, &shellModes) == 0;
    terminal = newterm(nullptr, stdout, stdin);
    if (terminal == nullptr) refuse("cannot drive this terminal (check TERM)");
    set_term(terminal);
    catchFatalSignals();
    struct sigaction resize {};
    resize.sa_handler = onResize;
    sigemptyset(&resize.sa_mask);
    sigaction(SIGWINCH, &resize, nullptr);
    std::atexit(stopAtExit);
    raw();
    noecho();
    nonl();
    intrflush(stdscr, FALSE);
    keypad(stdscr, TRUE);  // application mode; the keys are decoded here, not by curses
    typeahead(-1);
    chooseColours();
    active = Console::terminal;
    backend::resetVideo();
    shownValid = false;
    cursorVisibility = -1;
    waitingKey = 0;
    inputCount = 0;
    resized = 0;
    escapeDelay = escapeDelayFromEnvironment();
}

void stopTerminal() {
    if (active != Console::terminal) return;
    active = Console::none;
    endwin();
    delscreen(terminal);
    terminal = nullptr;
    restoreLength = 0;
    for (int signal : kFatalSignals) std::signal(signal, SIG_DFL);
    std::signal(SIGWINCH, SIG_DFL);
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

void setTerminalKeyWaitEnd(bool (*ends)()) { keyWaitEnds = ends; }

uint16_t terminalKey(bool wait) {
    present();
    if (!waitUntilItFits(wait)) return 0;
    if (waitingKey != 0) {
        const uint16_t key = waitingKey;
        if (wait) waitingKey = 0;
        return key;
    }
    const uint16_t key = nextKey(wait);
    if (!wait) waitingKey = key;
    return key;
}

}  // namespace backend
}  // namespace console
