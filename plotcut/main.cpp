// plotcut [PLOTFILE]: converts an ADI plot file to an EMCO part program.
#include <cstdio>
#include <cstring>

#include "plotcut/plotcut.h"

int main(int argc, char** argv) {
    // "--" ends the options: the argument after it is a name, even one that begins with "-".
    const bool options = !(argc > 1 && std::strcmp(argv[1], "--") == 0);
    if (!options) {
        ++argv;
        --argc;
    }
    if (options && argc == 2 && std::strcmp(argv[1], "--help") == 0) {
        std::puts("usage: plotcut [PLOTFILE]\n"
                  "Converts an ADI plot file (plotted at 1 inch = 1 inch; \".plt\" added when the\n"
                  "name has no \".\") into the EMCO part program NAME.cnc. Without PLOTFILE the\n"
                  "name is asked for.");
        return 0;
    }
    if (options && argc == 2 && std::strcmp(argv[1], "--version") == 0) {
        std::puts("plotcut " SUITE_VERSION);
        return 0;
    }
    if (argc > 2) {
        std::fputs("usage: plotcut [PLOTFILE]\n", stderr);
        return 2;
    }
    return plotcut::runPlotcut(argc == 2 ? argv[1] : nullptr);
}
