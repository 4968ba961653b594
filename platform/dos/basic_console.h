// The console of a compiled BASIC program: CLS, LOCATE, PRINT, INPUT, LINE INPUT, Ctrl-C break
// and the run-time failure screen. When standard output is a terminal, text is positioned with
// cursor controls; otherwise every PRINT becomes a plain line. Output is buffered until the next
// read or consoleFlush.
#pragma once
#include <string>

namespace dos {

void consoleClear();
// Moves the cursor to a 1-based row and column of the 80 x 25 screen (no effect on plain lines).
void consoleLocate(int row, int col);
// PRINT text; (the cursor stays behind the text).
void consolePrint(const std::string& text);
// PRINT text (the line ends).
void consolePrintLine(const std::string& text);

// INPUT "prompt"; A$: shows the prompt and "? ", reads one line (up to 255 characters are
// kept). An entry with a comma is
// answered with "Redo from start" and the prompt is shown again. Returns 1 with the entry, or 0
// after showing "*Break*" when Ctrl-C is pressed or standard input is closed.
int consoleInput(const std::string& prompt, std::string& entry);

// The answer to an INPUT prompt given in advance (a command-line argument): shown after the
// prompt as if typed, and used as the entry. Without one (null) it is consoleInput.
int consoleInputOrGiven(const std::string& prompt, const char* given, std::string& entry);

// LINE INPUT A$: one line, no prompt. Returns 1 with the line, 0 on Ctrl-C or closed input.
int consoleLineInput(std::string& line);

// A failure's one-line message on standard error when output is not a terminal (which shows
// it on the screen instead).
void consoleErrorLine(const std::string& message);

// A run-time failure: the one-line message (on standard error when output is not a terminal),
// then "Hit any key to return to system" and a wait for one key.
void consoleFailure(const std::string& message);

void consoleFlush();

}  // namespace dos
