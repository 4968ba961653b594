// Any bytes as a drawing: the conversion must end without a memory error, leave the input as
// it was, and leave an output only when it converted: a Release 10 drawing.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "revshift/core/convert.h"

namespace {
std::string input, output;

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
    input = dir + "/in.DWG";
    output = dir + "/in.NEW";
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, std::size_t size) {
    std::FILE* f = std::fopen(input.c_str(), "wb");
    if (!f) std::abort();
    std::fwrite(data, 1, size, f);
    std::fclose(f);
    const int result = revshift::convertDrawing(input.c_str(), output.c_str()).code;
    const std::vector<unsigned char> in = readAll(input), out = readAll(output);
    const bool converted = out.size() >= 6 && std::memcmp(out.data(), "AC1006", 6) == 0;
    const bool passedThrough = size >= 6 && std::memcmp(data, "AC1006", 6) == 0;
    const bool unchanged = in.size() == size && (size == 0 || std::memcmp(in.data(), data, size) == 0);
    if (!unchanged) std::abort();   // the input is only read
    if (result == 1 && !converted && !(passedThrough && out.empty())) std::abort();
    if (result != 1 && !out.empty()) std::abort();   // no partial output is left
    std::remove(input.c_str());
    std::remove(output.c_str());
    return 0;
}
