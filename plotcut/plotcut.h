// PLOTCUT: an ADI plot file (ASCII, plotted at 1 inch = 1 inch) to an EMCO part program.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>

namespace plotcut {

// One EMCO block line: seven fixed-width fields written in this order, 30 characters.
struct BlockRecord {
    char lead[3];
    char n[3];
    char g[3];
    char x[6];
    char y[5];
    char z[6];
    char f[4];
};
static_assert(sizeof(BlockRecord) == 30);

// Results of parsePlotLine and the writers.
enum : int {
    lineDone = 1,
    errMoreThanTwoCommas = -1,
    errOnlyOneComma = -2,
    errNumberOverflow = -3,
};

struct PlotState {
    // Values of the line being handled.
    std::int16_t command = -1;
    std::int16_t x = -1;
    double y = -1.0;
    // Counters are 64-bit so that long plot files run through.
    std::int64_t lineCounter = 0;
    std::int64_t blockCounter = -1;
    std::string blockNumberText;
    char lastX[6] = {' ', ' ', ' ', ' ', '0', '0'};  // "    00"
    char lastY[5] = {' ', ' ', ' ', '0', '0'};       // "   00"
    BlockRecord working{};
    std::string output;  // bytes of the part program not yet passed to the file
};

extern PlotState plot;

// Back to the initial state, the working block blank.
void startPlot();

// BASIC VAL: leading blanks, sign, digits, point and exponent; text without a number gives 0.
// 1 with the value, 0 when it does not fit a double.
int readNumber(std::string_view text, double& value);
// The nearest signed 16-bit integer, halves to even; 1, or 0 when out of range.
int roundToInteger(double value, std::int16_t& result);

int parsePlotLine(std::string_view line);
void formatBlockNumber();
// The X (width 6) or Y (width 5) field of a value in plotter units; 1, or 0 on overflow.
int formatCoordinate(double value, char* field, int width);
void writeBlock();
void writeHome();
int writeMove();
int writePlot();
// The FFh FFh FFh "%" line, the column heading and block 000.
void writePreamble();
// The M30 block and the trailer line.
void writeEnd();

// The program: banner, prompt (or the given name), conversion, messages. Returns the exit status.
int runPlotcut(const char* givenName);

}  // namespace plotcut
