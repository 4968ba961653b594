// plotcut [PLOTFILE]: converts an ADI plot file to an EMCO part program.
#include "platform/dos/basic_console.h"
#include "plotcut/plotcut.h"

int main(int argc, char** argv) {
    return dos::consoleProgramMain(
        argc, argv, "plotcut " SUITE_VERSION, "usage: plotcut [PLOTFILE]\n",
        "Converts an ADI plot file (plotted at 1 inch = 1 inch; \".plt\" added when the\n"
        "name has no \".\") into the EMCO part program NAME.cnc. Without PLOTFILE the\n"
        "name is asked for.\n",
        plotcut::runPlotcut);
}
