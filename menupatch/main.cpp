// menupatch [--] MENUFILE DIRECTORY: installs the SYMDEPOT pull-down menu as ***POP10.
#include <cstdio>
#include <string>
#include <vector>

#include "menupatch/menupatch.h"
#include "platform/dos/program.h"

namespace {

// Hands the operands and the standard streams to runMenuPatch, whose Result goes back to
// programMain through run. The usage status is set to refused, the same value runMenuPatch returns
// for a wrong argument count.
int run(const dos::CommandLine& line) {
    const std::vector<std::string> args(line.operands.begin(), line.operands.end());
    return menupatch::runMenuPatch(args, stdout, stderr);
}

}  // namespace

int main(int argc, char** argv) {
    return dos::programMain(argc, argv,
                            {.name = "menupatch", .usage = menupatch::kBanner, .help = menupatch::kHelpText, .usageStatus = menupatch::refused},
                            run);
}
