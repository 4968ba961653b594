// plotcut [--] [PLOTFILE]: converts an ADI plot file to an EMCO part program.
#include "platform/dos/program.h"
#include "plotcut/plotcut.h"

namespace {

int run(const dos::CommandLine& line) {
    return plotcut::runPlotcut(line.operands.empty() ? nullptr : line.operands[0]);
}

}  // namespace

int main(int argc, char** argv) {
    return dos::programMain(
        argc, argv,
        {.name = "plotcut",
         .help = "Converts an ADI plot file (plotted at 1 inch = 1 inch; \".plt\" added when the\n"
                 "name has no \".\") into the EMCO part program NAME.cnc. Without PLOTFILE the\n"
                 "name is asked for.\n",
         .operands = {.most = 1, .names = "[PLOTFILE]"}},
        run);
}
