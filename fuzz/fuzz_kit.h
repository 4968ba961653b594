// Shared by the fuzz targets: a scratch folder of the process's own, whole files, text lines.
#pragma once
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace fuzzkit {

// A folder of this process's own under $TMPDIR (else /tmp), made on the first call and removed
// with its files at exit. The path ends with '/'.
const std::string& scratchDir();
// Removes every file in the scratch folder, so that one input leaves nothing for the next.
void clearScratch();

void writeFile(const std::string& path, const unsigned char* data, std::size_t size);
void writeFile(const std::string& path, std::string_view bytes);
// The whole file; `exists` false (and empty text) when it cannot be opened.
std::string readFile(const std::string& path, bool* exists = nullptr);
bool fileExists(const std::string& path);

// Standard output to /dev/null: the programs show their progress there.
void silenceStdout();

// Text written as lines ended by CR LF: the lines (a CR inside one is kept), or false when the
// last line end is missing or an LF stands without its CR.
bool crlfLines(std::string_view text, std::vector<std::string>& lines);

// Stops the run with a message on standard error; libFuzzer keeps the input.
[[noreturn]] void failed(const std::string& what);
inline void require(bool holds, const char* what) {
    if (!holds) failed(what);
}

}  // namespace fuzzkit
