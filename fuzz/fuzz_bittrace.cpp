// Any bytes as a PCX image: tracing must end without a memory error.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "bittrace/bittrace.h"

namespace {
std::string base;
}

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    base = "/tmp/fuzz_bittrace_" + std::to_string(::getpid());  // no dot: the tracer replaces an extension
    if (!std::freopen("/dev/null", "w", stdout)) std::abort();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, std::size_t size) {
    const std::string pcx = base + ".pcx";
    std::FILE* f = std::fopen(pcx.c_str(), "wb");
    if (!f) std::abort();
    std::fwrite(data, 1, size, f);
    std::fclose(f);
    bittrace::getpcx(base.c_str(), size % 2 == 1);
    std::remove(pcx.c_str());
    std::remove((base + ".dxf").c_str());
    return 0;
}
