// drawpane [FILE] | drawpane --export OUT IN [--size WxH]: the DXF viewer.
#include <QApplication>
#include <cstdio>
#include <cstring>

#include "drawpane/viewer.h"

namespace {

const char kUsage[] =
    "usage: drawpane [FILE]\n"
    "       drawpane --export OUT IN [--size WxH]\n"
    "Shows the lines and polylines of a DXF file (or a Windows metafile) in a window; the\n"
    "picture can be saved as a metafile, copied to the clipboard and reloaded.\n"
    "--export writes IN's picture to OUT without a window: OUT ending in .wmf (the metafile\n"
    "Draw to Metafile writes), .svg or .png (--size, default 1000x1000).\n";

int usage() {
    std::fputs(kUsage, stderr);
    return 2;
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
    if (argc >= 2 && std::strcmp(argv[1], "--export") == 0) {
        int width = 1000, height = 1000;
        if (argc == 6 && std::strcmp(argv[4], "--size") == 0) {
            char end = 0;
            if (std::sscanf(argv[5], "%dx%d%c", &width, &height, &end) != 2 || width < 1 || height < 1 ||
                width > 20000 || height > 20000)
                return usage();
        } else if (argc != 4) {
            return usage();
        }
        return drawpane::exportPicture(argv[2], argv[3], width, height);
    }
    if (argc > 2 || (argc == 2 && argv[1][0] == '-')) return usage();
    if (argc == 2 && std::strlen(argv[1]) > drawpane::kPathChars) {
        std::fprintf(stderr, "drawpane: %s: the name has more than 255 characters\n", argv[1]);
        return 1;
    }
    QApplication app(argc, argv);
    return drawpane::WinMain(&drawpane::drawpaneModule, nullptr, argc == 2 ? argv[1] : nullptr, win::SW_SHOWNORMAL);
}
