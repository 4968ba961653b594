// bittrace [--] FILE [L]: traces a PCX image into a DXF file of TRACE entities.
#include <cstdio>

#include "bittrace/bittrace.h"
#include "platform/dos/program.h"

namespace {

int run(const dos::CommandLine& line) {
    const auto& args = line.operands;
    const bool lineMode = args.size() == 2 && (args[1][0] == 'L' || args[1][0] == 'l');
    if (args.size() != 1 && !lineMode) {
        std::fputs(bittrace::kUsage, stdout);
        return 2;
    }
    return bittrace::getpcx(args[0], lineMode);
}

}  // namespace

int main(int argc, char** argv) {
    return dos::programMain(argc, argv, {.name = "bittrace", .usage = bittrace::kHelpUsage, .help = bittrace::kHelp}, run);
}
