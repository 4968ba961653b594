// drawpane [--] [FILE] | drawpane --export OUT IN [--size WxH] [--whole]: the DXF viewer.
#include <QApplication>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "drawpane/viewer.h"
#include "platform/dos/program.h"

namespace {

const char kUsage[] =
    "usage: drawpane [--] [FILE]\n"
    "       drawpane --export OUT IN [--size WxH] [--whole]\n";
const char kHelp[] =
    "Shows the lines and polylines of a DXF file or of an AutoCAD drawing (DWG, Release 2.5\n"
    "to 11), or a Windows metafile, in a window; the picture can be zoomed, saved as a\n"
    "metafile, copied to the clipboard and reloaded.\n"
    "--export writes IN's picture to OUT without a window: OUT ending in .wmf (the metafile\n"
    "Draw to Metafile writes), .svg or .png (--size, default 1000x1000); --whole draws the\n"
    "whole drawing (arcs, circles, text, blocks ...), not only lines and polylines.\n";

constexpr dos::OptionEntry kOptions[] = {{"--export", true}, {"--size", true}, {"--whole", false}};
constexpr int kMaxSide = 20000;

int usage() {
    std::fputs(kUsage, stderr);
    return 2;
}

bool set(const char* name) {
    const char* value = std::getenv(name);
    return value && value[0];
}

struct Options {
    const char* out = nullptr;   // --export
    const char* size = nullptr;  // --size
    bool whole = false;
};

Options optionsOf(const dos::CommandLine& line) {
    Options o;
    for (const auto& [name, value] : line.options) {
        if (std::strcmp(name, "--export") == 0) o.out = value;
        else if (std::strcmp(name, "--size") == 0) o.size = value;
        else o.whole = true;
    }
    return o;
}

int exportMain(const Options& o, const char* in) {
    int width = 1000, height = 1000;
    if (o.size) {
        char end = 0;
        if (std::sscanf(o.size, "%dx%d%c", &width, &height, &end) != 2) return usage();
        if (width < 1 || height < 1 || width > kMaxSide || height > kMaxSide) {
            dos::reportFailure("drawpane", std::string("--size ") + o.size,
                               "size must be between 1 and " + std::to_string(kMaxSide));
            return 2;
        }
    }
    return drawpane::exportPicture(o.out, in, width, height, o.whole);
}

int windowMain(const char* file) {
    if (file && std::strlen(file) > drawpane::kPathChars) {
        dos::reportFailure("drawpane", file, "the name has more than 255 characters");
        return 1;
    }
    // Qt would abort without a display; a platform asked for by name (offscreen) is Qt's to judge.
    if (!set("QT_QPA_PLATFORM") && !set("DISPLAY") && !set("WAYLAND_DISPLAY")) {
        std::fputs("drawpane: no display to open a window on (DISPLAY or WAYLAND_DISPLAY unset); use drawpane --export OUT IN\n",
                   stderr);
        return 1;
    }
    // Qt reads no argument: a file named like one of its options stays a file.
    static char name[] = "drawpane";
    static char* qtArgv[] = {name, nullptr};
    static int qtArgc = 1;
    QApplication app(qtArgc, qtArgv);
    return drawpane::WinMain(&drawpane::drawpaneModule, nullptr, file, win::SW_SHOWNORMAL);
}

int run(const dos::CommandLine& line) {
    const Options o = optionsOf(line);
    if (o.out) return line.operands.size() == 1 ? exportMain(o, line.operands[0]) : usage();
    if (o.size || o.whole) return usage();
    return windowMain(line.operands.empty() ? nullptr : line.operands[0]);
}

}  // namespace

int main(int argc, char** argv) {
    return dos::programMain(argc, argv, {.name = "drawpane", .usage = kUsage, .help = kHelp, .maxOperands = 1, .options = kOptions},
                            run);
}
