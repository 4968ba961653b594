// Sequential text files of a BASIC program: OPEN FOR INPUT with LINE INPUT #, OPEN FOR OUTPUT
// with PRINT #, and the run-time failures they raise, under their BASIC error numbers.
#pragma once
#include <string>
#include <string_view>
#include <vector>

#include "platform/dos/replace.h"

namespace dos {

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
// The file named in a failure's message, followed by the cause where the failure's name does
// not already say it ("P.plt: not a regular file").
std::string failureSubject(const std::string& name, int error, int cause);

// A DOS-style name as a host path: '\' separates directories.
std::string hostPath(const std::string& dosName);

// The entry stripped of leading and trailing spaces.
std::string trimBlanks(std::string_view entry);
// Both look at the file name only, not at the directories before it ('/' or '\\').
// name, with ext appended when the file name contains no '.'.
std::string withDefaultExtension(const std::string& name, const char* ext);
// name up to, not including, the first '.' of its file name, followed by ext.
std::string withExtensionAtFirstDot(const std::string& name, const char* ext);

// The longest line a program takes: the longest string BASIC holds.
inline constexpr std::size_t maxLineLength = 32767;

// A regular file read line by line. A line ends at CR LF (a lone CR or LF also ends it); a
// byte 1Ah ends the file; a last line without a line end still counts. A longer line than
// maxLineLength ends the reading with errStringTooLong.
struct LineReader {
    int fd = -1;
    std::vector<char> buffer;
    std::size_t pos = 0;
    std::size_t len = 0;
    bool ended = false;
    int error = errNone;  // set when reading failed
    int cause = 0;        // the host's cause of a failure to open or read (errno, replace.h)
};

// Opens an existing regular file (anything else is refused as errBadFileName without waiting
// on it); 0 or the failure.
int openForInput(LineReader& in, const std::string& path);
// 1 with the next line, 0 at the end of the file (or after a read failure, see error).
int readLine(LineReader& in, std::string& line);
void closeInput(LineReader& in);

// A file written through a buffer under a temporary name beside its target, which it replaces
// only when closed complete (replace.h). The first failure is kept and later writes dropped.
struct LineWriter {
    Replacement file;
    std::string buffer;
    int error = errNone;
    int cause = 0;   // the host's cause of the first failure
};

// Starts the file that will take the name `path` (a symbolic link there is refused); 0 or the
// failure.
int createForOutput(LineWriter& out, const std::string& path);
void writeText(LineWriter& out, std::string_view text);
// Writes what is buffered, flushes it to the disk and gives the file its name; 0 or the first
// failure of the file's life, after which the name holds what it held before.
int closeOutput(LineWriter& out);
// Drops the file; the name keeps what it held before.
void abandonOutput(LineWriter& out);

}  // namespace dos
