// blockseq [PROGRAM]: renumbers the blocks of an EMCO part program, keeping NAME.old.
#include <cstdio>
#include <cstring>

#include "blockseq/blockseq.h"

int main(int argc, char** argv) {
    // "--" ends the options: the argument after it is a name, even one that begins with "-".
    const bool options = !(argc > 1 && std::strcmp(argv[1], "--") == 0);
    if (!options) {
        ++argv;
        --argc;
    }
    if (options && argc == 2 && std::strcmp(argv[1], "--help") == 0) {
        std::puts("usage: blockseq [PROGRAM]\n"
                  "Renumbers the block lines of the EMCO part program PROGRAM (\".cnc\" added when\n"
                  "the name has no \".\") from 000 and keeps the previous version as NAME.old.\n"
                  "Without PROGRAM the name is asked for.");
        return 0;
    }
    if (options && argc == 2 && std::strcmp(argv[1], "--version") == 0) {
        std::puts("blockseq " SUITE_VERSION);
        return 0;
    }
    if (argc > 2) {
        std::fputs("usage: blockseq [PROGRAM]\n", stderr);
        return 2;
    }
    return blockseq::runBlockseq(argc == 2 ? argv[1] : nullptr);
}
