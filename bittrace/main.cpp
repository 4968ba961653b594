#include "bittrace/bittrace.h"

#include <cstdio>
#include <cstring>

int main(int argc, char** argv) {
    // "--" ends the options: the argument after it is the image, even one that begins with "-".
    const bool options = !(argc > 1 && std::strcmp(argv[1], "--") == 0);
    if (!options) {
        ++argv;
        --argc;
    }
    if (options && argc == 2 && std::strcmp(argv[1], "--help") == 0) {
        std::fputs(bittrace::kUsage, stdout);
        return 0;
    }
    if (options && argc == 2 && std::strcmp(argv[1], "--version") == 0) {
        std::puts("bittrace " SUITE_VERSION);
        return 0;
    }
    const bool lineMode = argc == 3 && (argv[2][0] == 'L' || argv[2][0] == 'l');
    if (argc != 2 && !lineMode) {
        std::fputs(bittrace::kUsage, stdout);
        return 2;
    }
    return bittrace::getpcx(argv[1], lineMode);
}
