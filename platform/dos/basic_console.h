// The console of a compiled BASIC program: CLS, LOCATE, PRINT, INPUT, LINE INPUT, Ctrl-C break
// and the run-time failure screen. When standard output is a terminal, text is positioned with
// cursor controls; otherwise every PRINT becomes a plain line. Output is buffered until the next
// read or consoleFlush.
#pragma once
#include <initializer_list>
#include <string>
#include <string_view>

namespace dos {

void consoleClear();
// Moves the cursor to a 1-based row and column of the 80 x 25 screen (no effect on plain lines).
void consoleLocate(int row, int col);
// PRINT text; (the cursor stays behind the text).
void consolePrint(const std::string& text);
// PRINT text (the line ends).
void consolePrintLine(std::string_view text);

// INPUT "prompt"; A$: shows the prompt and "? ", reads one line (up to 255 characters are
// kept). An entry with a comma is
// answered with "Redo from start" and the prompt is shown again. Returns 1 with the entry, or 0
// after showing "*Break*" when Ctrl-C is pressed or standard input is closed.
int consoleInput(const std::string& prompt, std::string& entry);

// The opening of a program that works on one file: clears the screen, shows the banner lines at
// column 10 from row 10 on, `rowStep` rows apart, and asks at row 16 with INPUT "prompt" for the
// file's name. A name given in advance (a command-line argument, null for none) is shown after
// the prompt as if typed and taken as it stands; a typed one loses its leading and trailing
// blanks. `name` gets the name with `defaultExtension` when its file name has no '.', `path` the
// host path of the existing file it names the DOS way (resolveExisting). Returns 1, or 0 after
// "*Break*" at the prompt.
int consoleAskFileName(std::initializer_list<const char*> banner, int rowStep,
                       const std::string& prompt, const char* given, const char* defaultExtension,
                       std::string& name, std::string& path);

// LINE INPUT A$: one line, no prompt. Returns 1 with the line, 0 on Ctrl-C or closed input.
int consoleLineInput(std::string& line);

// BASIC run-time errors, by number.
enum BasicError : int {
    errNone = 0,
    errOverflow = 6,
    errStringTooLong = 15,
    errFileNotFound = 53,
    errDeviceIo = 57,
    errDiskFull = 61,
    errBadFileName = 64,
    errPermissionDenied = 70,
    errPathNotFound = 76,
};

// "File not found", "Disk full", ...
const char* errorName(int error);
// The run-time error a file failure raises: ENOENT "File not found", ENOSPC "Disk full", a link,
// a folder or the input itself "Bad file name", a file in use or another user's file in a sticky
// folder "Permission denied", errLineTooLong "String too long", ... (causes of file_error.h).
int basicError(int cause);
// The file named in a file failure's message, followed by the cause where the error's name does
// not already say it ("P.plt: not a regular file", "P.cnc: in use by another program",
// "P.cnc: Read-only file system").
std::string failureSubject(const std::string& name, int cause);

// A failure's one-line message on standard error when output is not a terminal (which shows
// it on the screen instead).
void consoleErrorLine(const std::string& message);

// A run-time failure: the one-line message (on standard error when output is not a terminal),
// then "Hit any key to return to system" and a wait for one key.
void consoleFailure(const std::string& message);

void consoleFlush();

}  // namespace dos
