/*
 * Gives fuzz targets a scratch folder, whole-file reads and writes, and a way to stop. The first
 * scratchDir call makes the folder and stores its path, which later calls reuse and clearScratch
 * empties; before that call clearScratch does nothing. Errors that leave a target unable to go on
 * end in failed, which aborts, so the exit handler does not run and the folder stays.
 */
#include "fuzz/fuzz_kit.h"

#include <dirent.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

namespace fuzzkit {
namespace {

std::string dir;

void removeDir() {
    clearScratch();
    ::rmdir(dir.c_str());
}

}  // namespace

const std::string& scratchDir() {
    if (!dir.empty()) return dir;
    const char* tmp = std::getenv("TMPDIR");
    std::string pattern = std::string(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") + "/fuzzXXXXXX";
    // mkdtemp replaces the six X's in place, so pattern holds the real folder name afterwards.
    if (::mkdtemp(pattern.data()) == nullptr) failed("cannot make a scratch folder in " + pattern);
    dir = pattern + "/";
    std::atexit(removeDir);
    return dir;
}

void clearScratch() {
    if (dir.empty()) return;
    DIR* d = ::opendir(dir.c_str());
    if (d == nullptr) return;
    while (const dirent* e = ::readdir(d)) {
        const std::string name = e->d_name;
        if (name != "." && name != "..") ::unlink((dir + name).c_str());
    }
    ::closedir(d);
}

void writeFile(const std::string& path, const unsigned char* data, std::size_t size) {
    std::FILE* f = std::fopen(path.c_str(), "wb");
    // fclose is checked too, because buffered bytes may reach the disk only then.
    if (f == nullptr || std::fwrite(data, 1, size, f) != size || std::fclose(f) != 0)
        failed("cannot write " + path);
}

void writeFile(const std::string& path, std::string_view bytes) {
    writeFile(path, reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
}

std::string readFile(const std::string& path, bool* exists) {
    std::string bytes;
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (exists != nullptr) *exists = f != nullptr;
    if (f == nullptr) return bytes;
    char buf[65536];
    std::size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) bytes.append(buf, n);
    std::fclose(f);
    return bytes;
}

bool fileExists(const std::string& path) { return ::access(path.c_str(), F_OK) == 0; }

void silenceStdout() {
    if (std::freopen("/dev/null", "w", stdout) == nullptr) failed("cannot open /dev/null");
}

bool crlfLines(std::string_view text, std::vector<std::string>& lines) {
    lines.clear();
    while (!text.empty()) {
        const std::size_t end = text.find('\n');
        // The test for 0 comes first, as text[end - 1] would otherwise read before the text. For
        // "a\r\nb" the result is false, with "a" already in lines.
        if (end == std::string_view::npos || end == 0 || text[end - 1] != '\r') return false;
        lines.emplace_back(text.substr(0, end - 1));
        text.remove_prefix(end + 1);
    }
    return true;
}

void failed(const std::string& what) {
    std::fprintf(stderr, "property failed: %s\n", what.c_str());
    std::abort();
}

}  // namespace fuzzkit
