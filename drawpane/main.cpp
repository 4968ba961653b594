// drawpane [--] [FILE] | drawpane --export OUT IN [--size WxH] [--whole]: the DXF viewer.
#include <QApplication>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "drawpane/viewer.h"
#include "platform/dos/files.h"

namespace {

const char kUsage[] =
    "usage: drawpane [--] [FILE]\n"
    "       drawpane --export OUT IN [--size WxH] [--whole]\n"
    "Shows the lines and polylines of a DXF file (or a Windows metafile) in a window; the\n"
    "picture can be zoomed, saved as a metafile, copied to the clipboard and reloaded.\n"
    "--export writes IN's picture to OUT without a window: OUT ending in .wmf (the metafile\n"
    "Draw to Metafile writes), .svg or .png (--size, default 1000x1000); --whole draws the\n"
    "whole drawing (arcs, circles, text, blocks ...), not only lines and polylines.\n";

constexpr int kMaxSide = 20000;

int usage() {
    std::fputs(kUsage, stderr);
    return 2;
}

bool set(const char* name) {
    const char* value = std::getenv(name);
    return value && value[0];
}

// --export OUT IN, then --size WxH and --whole in any order.
int exportMain(int argc, char** argv) {
    if (argc < 4) return usage();
    int width = 1000, height = 1000;
    bool whole = false;
    for (int i = 4; i < argc; ++i) {
        if (std::strcmp(argv[i], "--whole") == 0) {
            whole = true;
        } else if (std::strcmp(argv[i], "--size") == 0 && i + 1 < argc) {
            char end = 0;
            const char* size = argv[++i];
            if (std::sscanf(size, "%dx%d%c", &width, &height, &end) != 2) return usage();
            if (width < 1 || height < 1 || width > kMaxSide || height > kMaxSide) {
                std::fprintf(stderr, "drawpane: --size %s: size must be between 1 and %d\n", size, kMaxSide);
                return 2;
            }
        } else {
            return usage();
        }
    }
    // A file-size limit makes the write fail with "File too large" instead of ending the program.
    dos::reportOversizeWritesAsFailures();
    return drawpane::exportPicture(argv[2], argv[3], width, height, whole);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 2 && std::strcmp(argv[1], "--help") == 0) {
        std::fputs(kUsage, stdout);
        return 0;
    }
    if (argc == 2 && std::strcmp(argv[1], "--version") == 0) {
        std::puts("drawpane " SUITE_VERSION);
        return 0;
    }
    if (argc >= 2 && std::strcmp(argv[1], "--export") == 0) return exportMain(argc, argv);
    // drawpane [--] [FILE]
    const bool dashes = argc >= 2 && std::strcmp(argv[1], "--") == 0;
    const int operands = argc - 1 - (dashes ? 1 : 0);
    const char* file = operands == 1 ? argv[argc - 1] : nullptr;
    if (operands > 1 || (file && !dashes && file[0] == '-')) return usage();
    if (file && std::strlen(file) > drawpane::kPathChars) {
        std::fprintf(stderr, "drawpane: %s: the name has more than 255 characters\n", file);
        return 1;
    }
    // Qt would abort without a display; a platform asked for by name (offscreen) is Qt's to judge.
    if (!set("QT_QPA_PLATFORM") && !set("DISPLAY") && !set("WAYLAND_DISPLAY")) {
        std::fputs("drawpane: no display to open a window on (DISPLAY or WAYLAND_DISPLAY unset); use drawpane --export OUT IN\n",
                   stderr);
        return 1;
    }
    // Qt reads no argument: a file named like one of its options stays a file.
    int qtArgc = 1;
    QApplication app(qtArgc, argv);
    return drawpane::WinMain(&drawpane::drawpaneModule, nullptr, file, win::SW_SHOWNORMAL);
}
