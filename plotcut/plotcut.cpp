/*
 * Turns the lines of a plot file into fixed-width part program blocks. runPlotcut opens the files,
 * resets the global plot and writes the preamble, then hands each line to parsePlotLine, which
 * picks the writer for its command. The writers fill plot.working and writeBlock appends it to
 * plot.output, which runPlotcut passes to the file in portions. The working block outlives its
 * line: the next one reads the tool's last position from it. The first result other than lineDone
 * ends the conversion.
 */
#include "plotcut/plotcut.h"

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "platform/dos/basic_console.h"
#include "platform/dos/basic_file.h"

namespace plotcut {

PlotState plot;

namespace {

// Plotter units per output step: the single-precision value nearest to 0.254.
constexpr double kUnitsPerStep = static_cast<double>(0.254f);
constexpr std::int64_t kBlockLimit = 221;

// These texts must have exactly the width of their fields in BlockRecord, because put copies by
// the field's width.
constexpr std::string_view kZAtZero = "    00";
constexpr std::string_view kZAtDepth = "-  150";
constexpr std::string_view kFeedTen = "  10";
constexpr std::string_view kHomeX = "    00";
constexpr std::string_view kHomeY = "   00";
constexpr std::string_view kFirstLine = "\xFF\xFF\xFF%\r\n";
constexpr std::string_view kHeadingLine = "    N` G`  X  `  Y `   Z ` F  \r\n";
constexpr std::string_view kTrailerLine = "  \"I\x10\x10\x10\x10\x10\x10\x10\x10\x10\x10\r\n";
static_assert(kHeadingLine.size() == sizeof(BlockRecord) + 2);

constexpr const char* prompt = "input name of plot file";

// Copies N bytes, so the text must hold at least N. A literal such as " 01" is a char[4] with its
// zero, cannot match the array overload for a char[3] field and comes here.
template <std::size_t N>
void put(char (&field)[N], std::string_view text) {
    std::memcpy(field, text.data(), N);
}

template <std::size_t N>
void put(char (&field)[N], const char (&from)[N]) {
    std::memcpy(field, from, N);
}

template <std::size_t N>
bool isBlank(const char (&field)[N]) {
    for (char c : field)
        if (c != ' ') return false;
    return true;
}

bool isDigit(char c) { return c >= '0' && c <= '9'; }
bool isExponentLetter(char c) { return c == 'E' || c == 'e' || c == 'D' || c == 'd'; }

// A blank working block with the next block number and the given G field.
void startBlock(std::string_view g) {
    formatBlockNumber();
    // Clears F for blocks that set none, and the old X and Y, which parsePlotLine has saved by
    // then.
    std::memset(&plot.working, ' ', sizeof plot.working);
    put(plot.working.n, plot.blockNumberText);
    put(plot.working.g, g);
}

// The line's X and Y into the working block; 1, or 0 on overflow.
int putNewPoint() {
    // When X overflows, Y is left blank; the callers then return without writing the block.
    return formatCoordinate(plot.x, plot.working.x, sizeof plot.working.x) &&
           formatCoordinate(plot.y, plot.working.y, sizeof plot.working.y);
}

// Tool up to Z 0 where it is: the first block of a move and of a return home.
void writeLift() {
    startBlock(" 00");
    // The saved position, since plot.x and plot.y already hold the line's new point.
    put(plot.working.x, plot.lastX);
    put(plot.working.y, plot.lastY);
    put(plot.working.z, kZAtZero);
    writeBlock();
}

// A number as BASIC prints it: sign or space, digits, one trailing space.
std::string printedNumber(std::int64_t value) {
    // The magnitude unsigned: -value of the smallest int64 would overflow.
    const std::uint64_t magnitude =
        value < 0 ? 0 - static_cast<std::uint64_t>(value) : static_cast<std::uint64_t>(value);
    // 12 gives " 12 " and -5 gives "-5 ".
    std::string text(1, value < 0 ? '-' : ' ');
    text += std::to_string(magnitude);
    text += ' ';
    return text;
}

void showCommaError(int result, const std::string& plotName) {
    const char* const message = result == errMoreThanTwoCommas
                                    ? "More than 2 commas found. "
                                    : "Only 1 comma found. Line must have no or two commas";
    dos::consoleErrorLine("error condition in " + plotName + " at line " +
                          std::to_string(plot.lineCounter) + ": " + dos::trimBlanks(message));
    dos::consoleClear();
    dos::consoleLocate(5, 10);
    dos::consolePrintLine("error condition in input file at line " + printedNumber(plot.lineCounter));
    dos::consoleLocate(7, 10);
    dos::consolePrintLine(message);
    dos::consoleLocate(9, 10);
    dos::consolePrintLine("correct input [plotter] file and rerun.  Press [Enter] key to exit.");
    // The entry is not used; reading it holds the message until Enter.
    std::string entry;
    dos::consoleLineInput(entry);
}

void showBlockLimitWarning() {
    dos::consoleClear();
    dos::consoleLocate(10, 10);
    dos::consolePrintLine("WARNING");
    dos::consoleLocate(12, 10);
    dos::consolePrintLine("Generated program contains " + printedNumber(plot.blockCounter) + " blocks");
    dos::consoleLocate(14, 10);
    dos::consolePrintLine("The limit of the EMCO controller is 221.");
    dos::consoleLocate(16, 10);
    dos::consolePrintLine("DATA is usable -- edit and run as two programs");
}

int fail(int error, const std::string& subject) {
    dos::consoleFailure(std::string(dos::errorName(error)) + ": " + subject);
    return 1;
}

// A file failure, named by the run-time error its cause raises.
int failFile(int cause, const std::string& name) {
    return fail(dos::basicError(cause), dos::failureSubject(name, cause));
}

}  // namespace

void startPlot() {
    plot = PlotState{};
    // PlotState starts the block as zero bytes, which isBlank would take for a position.
    std::memset(&plot.working, ' ', sizeof plot.working);
}

// Reads the number at the start and ignores what follows, so a whole line may be given:
// "3,100,200" yields 3.
int readNumber(std::string_view text, double& value) {
    std::size_t i = 0;
    while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) ++i;
    const std::size_t begin = i;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
    std::size_t digits = 0;
    std::int64_t whole = 0;
    while (i < text.size() && isDigit(text[i])) {
        // Taking at most 18 digits keeps whole within 64 bits; longer numbers go to strtod anyway.
        if (digits < 18) whole = whole * 10 + (text[i] - '0');
        ++i;
        ++digits;
    }
    // Whole numbers of up to 15 digits are exact in a double and need no strtod.
    bool plain = digits <= 15;
    if (i < text.size() && text[i] == '.') {
        plain = false;
        for (++i; i < text.size() && isDigit(text[i]); ++i) ++digits;
    }
    value = 0.0;
    // No digit at all, as in "-" or ".", is a success with 0, so a blank line becomes command 0
    // and writes nothing.
    if (digits == 0) return 1;
    std::size_t end = i;
    if (i < text.size() && isExponentLetter(text[i])) {
        std::size_t j = i + 1;
        if (j < text.size() && (text[j] == '+' || text[j] == '-')) ++j;
        // An exponent needs a digit to count: "1E" is read as 1, "1D2" as 100.
        if (j < text.size() && isDigit(text[j])) {
            while (j < text.size() && isDigit(text[j])) ++j;
            end = j;
            plain = false;
        }
    }
    if (plain) {
        value = static_cast<double>(text[begin] == '-' ? -whole : whole);
        return 1;
    }
    std::string number(text.substr(begin, end - begin));
    for (char& c : number)
        if (c == 'D' || c == 'd') c = 'e';
    value = std::strtod(number.c_str(), nullptr);
    // strtod gives infinity for a number too large, such as 1E400.
    return std::isfinite(value) ? 1 : 0;
}

int roundToInteger(double value, std::int16_t& result) {
    const double r = std::nearbyint(value);  // the default rounding mode takes halves to even
    // Tested after rounding: 32767.4 passes, 32767.5 becomes 32768 and fails. The negated test
    // also refuses NaN.
    if (!(r >= -32768.0 && r <= 32767.0)) return 0;
    result = static_cast<std::int16_t>(r);
    return 1;
}

int parsePlotLine(std::string_view line) {
    // -1 means not given; command 2 tests for it below.
    plot.command = -1;
    plot.x = -1;
    plot.y = -1.0;
    ++plot.lineCounter;
    constexpr auto none = std::string_view::npos;
    std::size_t commas[3] = {none, none, none};
    std::size_t found = 0;
    for (std::size_t i = 0; i < line.size() && found < 3; ++i)
        if (line[i] == ',') commas[found++] = i;
    const std::size_t c1 = commas[0], c2 = commas[1];
    if (commas[2] != none) return errMoreThanTwoCommas;
    if (c1 != none && c2 == none) return errOnlyOneComma;
    double value = 0.0;
    if (!readNumber(line, value) || !roundToInteger(value, plot.command)) return errNumberOverflow;
    if (c1 != none) {
        if (!readNumber(line.substr(c1 + 1, c2 - c1 - 1), value) || !roundToInteger(value, plot.x))
            return errNumberOverflow;
        if (!readNumber(line.substr(c2 + 1), plot.y)) return errNumberOverflow;
    }
    // The working block still holds the last block written.
    if (!isBlank(plot.working.x)) put(plot.lastX, plot.working.x);
    if (!isBlank(plot.working.y)) put(plot.lastY, plot.working.y);
    switch (plot.command) {
        case 3: return writeMove();
        case 4: return writePlot();
        case 2:
            // A bare 2 goes home, as does "2,-1,-1", which looks the same here; other coordinates
            // write nothing.
            if (plot.x == -1 && plot.y == -1.0) writeHome();
            return lineDone;
        default: return lineDone;
    }
}

void formatBlockNumber() {
    ++plot.blockCounter;
    if (plot.blockCounter > 999) return;  // every block after 999 keeps "999"
    char digits[24];
    const auto end = std::to_chars(digits, digits + sizeof digits, plot.blockCounter).ptr;
    const auto length = static_cast<std::size_t>(end - digits);
    // Pads to three digits: the counter starts at -1, so the first block is "000" and the eighth
    // "007".
    plot.blockNumberText.assign(3 - length, '0');
    plot.blockNumberText.append(digits, length);
}

int formatCoordinate(double value, char* field, int width) {
    // The floor of the steps, from the truncated quotient: in range exactly when the floor is.
    const double steps = value / kUnitsPerStep;
    // NaN fails this test as well. Within the range the text has at most six characters, so digits
    // has room.
    if (!(steps >= -32768.0 && steps < 32768.0)) return 0;
    int v = static_cast<int>(steps);
    // The cast cuts toward zero, so negatives need one less: -1 gives -3.94, cut to -3, lowered to
    // -4. The divisor is slightly above 0.254, so 254 gives 999.99997 and becomes 999, not 1000.
    if (v > steps) --v;
    char digits[8];
    char* const end = digits + sizeof digits;
    char* start = end;
    unsigned magnitude = v < 0 ? 0u - static_cast<unsigned>(v) : static_cast<unsigned>(v);
    do *--start = static_cast<char>('0' + magnitude % 10);
    while ((magnitude /= 10) != 0);
    if (v < 0) *--start = '-';
    const auto length = static_cast<int>(end - start);
    // Four characters at most, sign included: 9999 and -999 fit, while 10000 and -1000 fill the
    // field with tildes and still count as success.
    if (length > 4) {
        std::memset(field, '~', static_cast<std::size_t>(width));
        return 1;
    }
    std::memset(field, ' ', static_cast<std::size_t>(width - length));
    std::memcpy(field + width - length, start, static_cast<std::size_t>(length));
    return 1;
}

void writeBlock() {
    char line[sizeof plot.working + 2];
    // The block stays as it is: writeMove builds on it, and the next line takes its position from
    // it.
    std::memcpy(line, &plot.working, sizeof plot.working);
    std::memcpy(line + sizeof plot.working, "\r\n", 2);
    plot.output.append(line, sizeof line);
}

void writeHome() {
    writeLift();
    startBlock(" 00");
    put(plot.working.x, kHomeX);
    put(plot.working.y, kHomeY);
    put(plot.working.z, kZAtZero);
    writeBlock();
}

int writeMove() {
    // Lift at the old point, cross at Z 0, then go down. Right after the preamble "3,100,200"
    // gives block 001 at 0, 0 and blocks 002 and 003 at X 393, Y 787.
    writeLift();
    startBlock(" 00");
    // On overflow the lift block is already in plot.output and stays there.
    if (!putNewPoint()) return errNumberOverflow;
    put(plot.working.z, kZAtZero);
    writeBlock();
    // The third block is built on the second: X and Y stay.
    formatBlockNumber();
    put(plot.working.n, plot.blockNumberText);
    put(plot.working.g, " 01");
    put(plot.working.z, kZAtDepth);
    put(plot.working.f, kFeedTen);
    writeBlock();
    return lineDone;
}

int writePlot() {
    startBlock(" 01");
    if (!putNewPoint()) return errNumberOverflow;
    put(plot.working.z, kZAtDepth);
    put(plot.working.f, kFeedTen);
    writeBlock();
    return lineDone;
}

void writePreamble() {
    plot.output.append(kFirstLine);
    plot.output.append(kHeadingLine);
    startBlock(" 90");
    writeBlock();
}

void writeEnd() {
    startBlock("M30");
    writeBlock();
    plot.output.append(kTrailerLine);
}

int runPlotcut(const char* givenName) {
    std::string plotName, plotPath;
    if (!dos::consoleAskFileName(
            {"This program will convert a AutoCadd ADI plotter output file",
             "into CNC G codes.  It assumes plot done at 1[inch] = 1[inch] and",
             "plot size limited to 7.87 inches in the X direction and 3.94 inches",
             "in the Y direction and that only ADI commands 2/3/4 [home/move abs/",
             "plot abs are used.  Output will be written to <INFILE>.CNC"},
            1, prompt, givenName, ".plt", plotName, plotPath))
        return 1;
    const std::string cncName = dos::withExtensionAtFirstDot(plotName, ".cnc");
    const std::string cncPath = dos::hostPath(cncName);

    dos::LineReader in;
    if (const int cause = dos::openForInput(in, plotPath)) return failFile(cause, plotName);
    dos::LineWriter out;
    // A plot file that is its own output, such as one already named .cnc, is reported as
    // errIsInput.
    if (const int cause = dos::createForOutput(out, cncPath, {.notInput = plotPath})) {
        dos::closeInput(in);
        if (cause == dos::errIsInput)
            return fail(dos::errBadFileName, cncName + " is the plot file itself; nothing written");
        return failFile(cause, cncName);
    }

    startPlot();
    writePreamble();
    int result = lineDone;
    std::string_view line;
    std::string spill;
    while (result == lineDone && out.cause == 0 && dos::readLine(in, line, spill)) {
        result = parsePlotLine(line);
        // Keeps the buffer near 64 KB for long plots; one line adds at most three blocks, 96
        // bytes.
        if (plot.output.size() >= (1u << 16)) {
            dos::writeText(out, plot.output);
            plot.output.clear();
        }
    }
    dos::closeInput(in);
    if (in.cause != 0) {
        // An unreadable plot file gives no program: the old one stays.
        dos::abandonOutput(out);
        // One more than lineCounter, because the failed line did not reach parsePlotLine.
        if (in.cause == dos::errLineTooLong)
            return fail(dos::errStringTooLong, "line " + std::to_string(plot.lineCounter + 1) + " of " + plotName +
                                                   " is longer than " + std::to_string(dos::kMaxLineLength) +
                                                   " characters; nothing written");
        return failFile(in.cause, plotName);
    }
    // A bad line keeps the blocks before it, as the program always did.
    if (result == lineDone) writeEnd();
    dos::writeText(out, plot.output);
    plot.output.clear();
    if (const int cause = dos::closeOutput(out)) return failFile(cause, cncName);
    // The program up to the bad line is already in the file by now; the exit status is still 1.
    if (result == errNumberOverflow)
        return fail(dos::errOverflow, "line " + std::to_string(plot.lineCounter) + " of " + plotName);
    if (result != lineDone) {
        showCommaError(result, plotName);
        dos::consoleFlush();
        return 1;
    }
    // The counter is the last block's number; a longer program is kept and still exits with 0.
    if (plot.blockCounter > kBlockLimit) showBlockLimitWarning();
    dos::consoleFlush();
    return 0;
}

}  // namespace plotcut
