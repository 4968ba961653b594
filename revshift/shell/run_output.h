// What the command line and -r write: one line a drawing, names that hold control characters
// quoted, and the progress line of -r on a terminal.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "revshift/shell/drawing_batch.h"

namespace revshift {

// The name as it stands when it holds no control character; else quoted as a shell reads it
// back ('a'$'\n''b.dwg'), so that every line of output is one drawing.
std::string quotedName(const std::string& name);

// The text with each of the names in it quoted as quotedName does, and any control character
// left (of a name not given) written as '?'.
std::string quotedText(const std::string& text, const std::vector<std::string>& names);

// Reads exactly count bytes: false at the end of the input or on a failure.
bool readAll(int fd, void* bytes, std::size_t count);
// Writes the text with one write, so that lines of several writers never mix; a failure to
// write standard output is noted for the program's end (finishProgram).
void writeLine(int fd, const std::string& line);

// The line on standard output that says what became of a drawing of a run, "" for none.
// `message` is the last message of its conversion.
std::string outcomeLine(const std::string& name, int result, const std::string& message);

// Writes what became of a drawing: its messages on standard error ("revshift: ..."), its
// line on standard output; with `quiet`, only when it failed. Names in them are quoted.
void writeOutcome(const std::string& name, const DrawingOutcome& outcome, bool quiet);

// True when the drawing was converted or is Release 10 already.
bool succeeded(int result);

// How far a run is, for the progress line.
struct Progress {
    std::size_t done = 0, found = 0;
    std::uint64_t bytesDone = 0, bytesFound = 0;
    double seconds = 0;     // since the conversions began
    bool walkDone = false;  // every drawing is found: the time left can be told
};

// The progress line fitted into `width` columns (fields dropped from the least needed on):
// while the walk goes on, the drawings found so far; then the drawings done of those found.
std::string progressText(const Progress& progress, int width);

// The progress line of a run on the terminal of standard error: redrawn in place at most ten
// times a second; nothing at all when standard error is no terminal.
class ProgressLine {
public:
    ProgressLine();
    bool shown() const { return terminal_; }
    // Redraws when a tenth of a second has passed since the last drawing or, the first time,
    // since the line was made (a run that short shows none); at once when `now` is set.
    void update(const Progress& progress, bool now = false);
    // Clears the line, so that other output can take its place; the next update draws it again.
    void clear();

private:
    bool terminal_ = false;
    bool drawn_ = false;
    std::int64_t lastDrawn_ = 0;  // milliseconds of a monotonic clock
};

}  // namespace revshift
