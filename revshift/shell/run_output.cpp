/*
 * Turns the results of a run into terminal text: a line for a drawing on standard output, its
 * messages on standard error, and a progress line redrawn in place. Results go through
 * writeOutcome, which quotes the names in the messages with quotedText and has outcomeLine word
 * the line by result code. Progress goes through ProgressLine, which asks progressText for the
 * longest wording that fits and pads it over the earlier one. Both paths end in writeLine, and all
 * quoting rests on controlLength to say what a control character is.
 */
#include "revshift/shell/run_output.h"

#include <cerrno>
#include <cstdio>
#include <ctime>

#include <sys/ioctl.h>
#include <unistd.h>

#include "platform/files/output.h"
#include "platform/dos/program.h"
#include "revshift/shell/convert_step.h"

namespace revshift {
namespace {

// Bytes of the control character at `at` (C0, DEL, or a C1 character in UTF-8), 0 for none.
std::size_t controlLength(const std::string& text, std::size_t at) {
    const auto c = static_cast<unsigned char>(text[at]);
    if (c < 0x20 || c == 0x7f) return 1;
    // A C1 character is 0xC2 followed by 0x80 to 0x9F; a 0xC2 at the very end of the text counts
    // as ordinary.
    if (c == 0xc2 && at + 1 < text.size()) {
        const auto next = static_cast<unsigned char>(text[at + 1]);
        if (next >= 0x80 && next <= 0x9f) return 2;
    }
    return 0;
}

bool holdsControl(const std::string& text) {
    for (std::size_t i = 0; i < text.size(); ++i)
        if (controlLength(text, i) > 0) return true;
    return false;
}

// One byte inside $'...'.
std::string escaped(unsigned char c) {
    switch (c) {
        case '\a': return "\\a";
        case '\b': return "\\b";
        case '\t': return "\\t";
        case '\n': return "\\n";
        case '\v': return "\\v";
        case '\f': return "\\f";
        case '\r': return "\\r";
        default: {
            char octal[8];
            // Three digits at all times, so each escape has a fixed length: byte 0x1B becomes
            // \033.
            std::snprintf(octal, sizeof octal, "\\%03o", c);
            return octal;
        }
    }
}

std::string minutesAndSeconds(double seconds) {
    // Rounded before the choice of format, so 3599.6 gives "1:00:00" and not "60:00"; 125.4 gives
    // "2:05".
    const long whole = static_cast<long>(seconds + 0.5);
    char text[32];
    if (whole >= 3600)
        std::snprintf(text, sizeof text, "%ld:%02ld:%02ld", whole / 3600, whole / 60 % 60,
                      whole % 60);
    else
        std::snprintf(text, sizeof text, "%ld:%02ld", whole / 60, whole % 60);
    return text;
}

std::int64_t millisecondsNow() {
    timespec now{};
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<std::int64_t>(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

int terminalWidth() {
    winsize size{};
    // Asks about standard error, where the progress line goes; a failed call or a width of 0 falls
    // back to 80.
    if (::ioctl(2, TIOCGWINSZ, &size) == 0 && size.ws_col > 0) return size.ws_col;
    return 80;
}

}  // namespace

// Cuts the name into alternating runs, control characters in $'...' and the rest in '...', which a
// shell joins again. Each pass takes at least one byte, so the loop ends.
std::string quotedName(const std::string& name) {
    if (!holdsControl(name)) return name;
    std::string quoted;
    std::size_t i = 0;
    while (i < name.size()) {
        if (controlLength(name, i) > 0) {
            quoted += "$'";
            for (std::size_t n; i < name.size() && (n = controlLength(name, i)) > 0; i += n)
                for (std::size_t k = 0; k < n; ++k)
                    quoted += escaped(static_cast<unsigned char>(name[i + k]));
            quoted += "'";
        } else {
            quoted += "'";
            // A single quote cannot stand inside '...', so it closes the quotes, adds \' and opens
            // them again.
            for (; i < name.size() && controlLength(name, i) == 0; ++i)
                quoted += name[i] == '\'' ? std::string("'\\''") : std::string(1, name[i]);
            quoted += "'";
        }
    }
    return quoted;
}

std::string quotedText(const std::string& text, const std::vector<std::string>& names) {
    std::string result = text;
    for (const std::string& name : names) {
        // An empty name would be found at every position without end; a name without control
        // characters needs no quoting.
        if (name.empty() || !holdsControl(name)) continue;
        const std::string quoted = quotedName(name);
        // The search resumes behind the quoted form, which is longer than the name it replaced.
        for (std::size_t at = result.find(name); at != std::string::npos;
             at = result.find(name, at + quoted.size()))
            result.replace(at, name.size(), quoted);
    }
    // Runs after the names are quoted, since a '?' put in earlier would keep them from being
    // found. A two-byte C1 character becomes a single '?'.
    for (std::size_t i = 0; i < result.size(); ++i)
        if (std::size_t n = controlLength(result, i)) result.replace(i, n, "?");
    return result;
}

bool readAll(int fd, void* bytes, std::size_t count) {
    for (char* at = static_cast<char*>(bytes); count > 0;) {
        const ssize_t n = ::read(fd, at, count);
        // A read interrupted by a signal is tried again; on false, part of the buffer may already
        // be filled.
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        at += n;
        count -= static_cast<std::size_t>(n);
    }
    return true;
}

void writeLine(int fd, const std::string& line) {
    const int cause = dos::writeAll(fd, line);
    if (cause != 0 && fd == 1) dos::noteStandardOutputFailure(cause);
}

bool succeeded(int result) {
    // stepConvertedNotFlushed is not among these, so writeOutcome reports it even with `quiet`.
    return result == stepConverted || result == stepPassedThrough || result == stepConvertedBefore;
}

void writeOutcome(const std::string& name, const DrawingOutcome& outcome, bool quiet) {
    if (quiet && succeeded(outcome.result)) return;
    // Messages may name the backup as well as the drawing, so both are given to quotedText.
    const std::vector<std::string> names = {name, backupNameFor(name)};
    for (const std::string& message : outcome.messages)
        writeLine(2, "revshift: " + quotedText(message, names) + "\n");
    // The messages are written even for a drawing that was not started; only its line on standard
    // output is left out.
    if (outcome.result == stepNotStarted) return;
    const std::string last = outcome.messages.empty() ? "" : outcome.messages.back();
    writeLine(1, outcomeLine(name, outcome.result, quotedText(last, names)));
}

std::string outcomeLine(const std::string& name, int result, const std::string& message) {
    const std::string shown = quotedName(name);
    switch (result) {
        case stepConverted: return shown + ": converted to Release 10\n";
        case stepConvertedNotFlushed:  // the message: "NAME: converted; the folder could not ..."
            // Keeps the message from ": converted; " on and puts the quoted name before it.
            // Without that phrase find gives npos, min makes it the message's length, and nothing
            // is appended.
            return shown + message.substr(std::min(message.size(), message.find(": converted; "))) + "\n";
        case stepPassedThrough: return shown + ": already Release 10, left as it is\n";
        case stepConvertedBefore: return shown + ": already converted in this run\n";
        case stepCancelled: return shown + ": cancelled, left as it was\n";
        default: return shown + ": not converted: " + message + "\n";
    }
}

namespace {

// The walk of the tree, before any drawing is converted.
std::string walkText(const Progress& p, std::size_t room) {
    const std::string found = std::to_string(p.found);
    const std::string megabytes = std::to_string(p.bytesFound / 1000000) + " MB";
    const std::string variants[] = {
        "revshift: " + found + " drawings found so far, " + megabytes,
        found + " found, " + megabytes,
        found + " found",
    };
    for (const std::string& line : variants)
        if (line.size() <= room) return line;
    // Not even the bare count fits, so its digits are cut; with a room of 0 this is empty.
    return found.substr(0, room);
}

}  // namespace

std::string progressText(const Progress& p, int width) {
    // One column stays free, so that a full line does not make the terminal wrap.
    const std::size_t room = width > 1 ? static_cast<std::size_t>(width - 1) : 0;
    if (!p.walkDone) return walkText(p, room);
    const std::string count = std::to_string(p.done) + "/" + std::to_string(p.found);
    const std::string megabytes = std::to_string(p.bytesDone / 1000000) + " MB";
    std::string rate, left;
    // No rate before 0.05 seconds and one finished drawing: this also keeps the divisions below
    // from dividing by zero.
    if (p.seconds > 0.05 && p.done > 0)
        rate = std::to_string(static_cast<long>(static_cast<double>(p.done) / p.seconds + 0.5));
    if (!rate.empty()) {
        // Estimated by bytes, as drawings differ in size: 30 of 90 MB done in 10 seconds leaves 60
        // MB at 3 MB/s, "0:20 left". Only while no bytes are counted does the number of drawings
        // serve. The differences are unsigned, so done must not exceed found.
        const double remaining =
            p.bytesDone > 0 ? static_cast<double>(p.bytesFound - p.bytesDone) /
                                  (static_cast<double>(p.bytesDone) / p.seconds)
                            : static_cast<double>(p.found - p.done) /
                                  (static_cast<double>(p.done) / p.seconds);
        left = minutesAndSeconds(remaining) + " left";
    }
    auto join = [](std::initializer_list<std::string> parts) {
        std::string line;
        for (const std::string& part : parts) {
            // Skipped parts leave no stray comma while the rate and time left are still unknown.
            if (part.empty()) continue;
            line += (line.empty() ? "" : ", ") + part;
        }
        return line;
    };
    const std::string withRate = rate.empty() ? "" : rate + " drawings/s";
    const std::string shortRate = rate.empty() ? "" : rate + "/s";
    // Ordered from longest to shortest, as the first one that fits is taken.
    const std::string variants[] = {
        "revshift: " + join({count + " drawings", megabytes, withRate, left}),
        join({count + " drawings", megabytes, shortRate, left}),
        join({count, megabytes, shortRate, left}),
        join({count, shortRate, left}),
        join({count, left}),
        count,
    };
    for (const std::string& line : variants)
        if (line.size() <= room) return line;
    return count.substr(0, room);
}

ProgressLine::ProgressLine() : terminal_(::isatty(2) == 1), lastDrawn_(millisecondsNow()) {}

void ProgressLine::update(const Progress& progress, bool now) {
    if (!terminal_) return;
    const std::int64_t time = millisecondsNow();
    if (!now && time - lastDrawn_ < 100) return;
    // Asked anew at each drawing, so the line follows a resized terminal.
    const int width = terminalWidth();
    std::string line = progressText(progress, width);
    // padded to the width so that no earlier, longer text stays; no cursor codes needed
    line.resize(width > 1 ? static_cast<std::size_t>(width - 1) : 0, ' ');
    // The closing return leaves the cursor in the first column, where other output would start.
    writeLine(2, "\r" + line + "\r");
    drawn_ = true;
    lastDrawn_ = time;
}

void ProgressLine::clear() {
    if (!terminal_ || !drawn_) return;
    const int width = terminalWidth();
    writeLine(2, "\r" + std::string(width > 1 ? static_cast<std::size_t>(width - 1) : 0, ' ') +
                     "\r");
    // lastDrawn_ is kept, so an update without `now` still waits out the rest of the 100 ms.
    drawn_ = false;
}

}  // namespace revshift
