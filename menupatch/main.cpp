#include <cstdio>
#include <string>
#include <vector>

#include "menupatch/menupatch.h"

int main(int argc, char** argv) {
    std::vector<std::string> args(argv + 1, argv + argc);
    // "--" ends the options: the arguments after it are names, even ones that begin with "-".
    const bool options = args.empty() || args[0] != "--";
    if (!options) args.erase(args.begin());
    if (options && args.size() == 1 && args[0] == "--help") {
        menupatch::writeHelp(stdout);
        return 0;
    }
    if (options && args.size() == 1 && args[0] == "--version") {
        menupatch::writeVersion(stdout);
        return 0;
    }
    return menupatch::runMenuPatch(args, stdout, stderr);
}
