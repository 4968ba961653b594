// Any bytes as a drawing: the conversion must end without a memory error, and the drawing
// name must hold either a Release 10 drawing or the input as it was.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "revshift/core/convert.h"

namespace {
std::string backup, drawing;

std::vector<unsigned char> readAll(const std::string& path) {
    std::vector<unsigned char> bytes;
    if (std::FILE* f = std::fopen(path.c_str(), "rb")) {
        unsigned char buf[65536];
        std::size_t n;
        while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) bytes.insert(bytes.end(), buf, buf + n);
        std::fclose(f);
    }
    return bytes;
}
}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    const std::string dir = "/tmp/fuzz_convert." + std::to_string(::getpid());
    std::string command = "mkdir -p " + dir;
    if (std::system(command.c_str()) != 0) std::abort();
    backup = dir + "/in.BAK";
    drawing = dir + "/in.DWG";
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, std::size_t size) {
    std::FILE* f = std::fopen(backup.c_str(), "wb");
    if (!f) std::abort();
    std::fwrite(data, 1, size, f);
    std::fclose(f);
    const int result = revshift::convertDrawing(backup.c_str(), drawing.c_str());
    const std::vector<unsigned char> out = readAll(drawing);
    const bool converted = out.size() >= 6 && std::memcmp(out.data(), "AC1006", 6) == 0;
    const bool unchanged = out.size() == size && (size == 0 || std::memcmp(out.data(), data, size) == 0);
    if (result != 1 && !unchanged) std::abort();   // a failure puts the input back
    if (result == 1 && !converted) std::abort();
    std::remove(backup.c_str());
    std::remove(drawing.c_str());
    return 0;
}
