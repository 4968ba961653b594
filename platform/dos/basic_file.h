// Sequential text files of a BASIC program: OPEN FOR INPUT with LINE INPUT #, OPEN FOR OUTPUT
// with PRINT #, and the run-time failures they raise, under their BASIC error numbers.
#pragma once
#include <string>
#include <string_view>
#include <vector>

namespace dos {

enum BasicError : int {
    errNone = 0,
    errOverflow = 6,
    errFileNotFound = 53,
    errDeviceIo = 57,
    errDiskFull = 61,
    errBadFileName = 64,
    errPermissionDenied = 70,
    errPathNotFound = 76,
};

// "File not found", "Disk full", ...
const char* errorName(int error);

// A DOS-style name as a host path: '\' separates directories.
std::string hostPath(const std::string& dosName);

// The entry stripped of leading and trailing spaces.
std::string trimBlanks(std::string_view entry);
// name, with ext appended when name contains no '.'.
std::string withDefaultExtension(const std::string& name, const char* ext);
// name up to, not including, its first '.', followed by ext.
std::string withExtensionAtFirstDot(const std::string& name, const char* ext);

// A file read line by line. A line ends at CR LF (a lone CR or LF also ends it); a byte 1Ah
// ends the file; a last line without a line end still counts.
struct LineReader {
    int fd = -1;
    std::vector<char> buffer;
    std::size_t pos = 0;
    std::size_t len = 0;
    bool ended = false;
    int error = errNone;  // set when reading failed
};

// Opens an existing file; 0 or the failure.
int openForInput(LineReader& in, const std::string& path);
// 1 with the next line, 0 at the end of the file (or after a read failure, see error).
int readLine(LineReader& in, std::string& line);
void closeInput(LineReader& in);

// A file written through a buffer. The first failure is kept and later writes are dropped.
struct LineWriter {
    int fd = -1;
    std::string buffer;
    int error = errNone;
};

// Creates the file, or empties an existing one; 0 or the failure.
int createForOutput(LineWriter& out, const std::string& path);
void writeText(LineWriter& out, std::string_view text);
// Writes what is buffered and closes; 0 or the first failure of the file's life.
int closeOutput(LineWriter& out);

}  // namespace dos
