#include <cstdio>
#include <string>
#include <vector>

#include "menupatch/menupatch.h"

int main(int argc, char** argv) {
    const std::vector<std::string> args(argv + 1, argv + argc);
    if (args.size() == 1 && args[0] == "--help") {
        menupatch::writeHelp(stdout);
        return 0;
    }
    if (args.size() == 1 && args[0] == "--version") {
        menupatch::writeVersion(stdout);
        return 0;
    }
    return menupatch::runMenuPatch(args, stdout, stderr);
}
