// Sequential text files of a BASIC program: OPEN FOR INPUT with LINE INPUT #, OPEN FOR OUTPUT
// with PRINT #. Failures are causes (file_error.h); the console names them by their BASIC
// run-time errors (basic_console.h).
#pragma once
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/files/output.h"

namespace dos {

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
inline constexpr std::size_t kMaxLineLength = 32767;

// A regular file read line by line. A line ends at CR LF (a lone CR or LF also ends it); a
// byte 1Ah ends the file; a last line without a line end still counts. A longer line than
// kMaxLineLength ends the reading with errLineTooLong.
struct LineReader {
    int fd = -1;
    std::vector<char> buffer;
    std::size_t pos = 0;
    std::size_t len = 0;
    bool ended = false;
    int cause = 0;  // the cause of a failure to open or read, 0 while there is none
};

// Opens an existing regular file (anything else is refused without waiting on it); 0 or the
// cause.
int openForInput(LineReader& in, const std::string& path);
// 1 with the next line, 0 at the end of the file or after a failure: LINE INPUT # reads on to the
// end, so the answer is whether a line came; the cause of a failure is kept in the reader's
// `cause` (0 at a plain end).
int readLine(LineReader& in, std::string& line);
// The same with the line as a view: into the reader's buffer when the line lies whole in it,
// else into `spill`; valid until the next read.
int readLine(LineReader& in, std::string_view& line, std::string& spill);
void closeInput(LineReader& in);

// True when the whole file, read from its start, is lines that each end in CR LF, none longer
// than kMaxLineLength, with no 1Ah: then writing its lines with CR LF gives its own bytes back.
// Reads the file without moving the reader.
bool isPlainLineFile(const LineReader& in);

// A file written through a buffer to an output of the door (output.h), which takes its name
// only when closed complete. The first failure is kept and later writes dropped.
struct LineWriter {
    Output file;
    std::string buffer;
    int cause = 0;  // the cause of the first failure, 0 while there is none
};

// Starts the file that will take the name `path`, under the rules of output.h (a folder that
// does not exist is errNoSuchFolder, one that takes no new file errFolderNotWritable); 0 or the
// cause.
int createForOutput(LineWriter& out, const std::string& path, const OutputRules& rules);
void writeText(LineWriter& out, std::string_view text);
// Writes what is buffered and flushes it to the disk, keeping the name as it is; 0 or the cause
// of the first failure of the file's life.
int flushLines(LineWriter& out);
// Writes what is buffered, flushes it to the disk and gives the file its name; 0 or the cause
// of the first failure of the file's life, after which the name holds what it held before.
int closeOutput(LineWriter& out);
// Copies the unread rest of the input file to the output as it stands, the kernel moving the
// bytes where it can. 0, or the cause (in.cause or out.cause set).
int copyRestOfFile(LineReader& in, LineWriter& out);
// Drops the file; the name keeps what it held before.
void abandonOutput(LineWriter& out);

}  // namespace dos
