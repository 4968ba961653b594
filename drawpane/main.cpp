// drawpane [--] [FILE] | drawpane --export OUT IN [--size WxH] [--whole] | drawpane --info FILE |
// drawpane --thumbnail SIZE IN OUT: the DXF viewer.
#include <QApplication>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "drawpane/thumbnail.h"
#include "drawpane/viewer.h"
#include "platform/dos/program.h"

namespace {

// Reads the command line and hands it to one of four modes: thumbnail, info, export or the window.
// main binds each option to a field of Options and lets dos::programMain parse; its callback, run,
// then rejects combinations that do not belong together and calls the mode's function, whose
// result becomes the exit status. Export settings are checked further in exportMain, and the
// window's file name and display in windowMain.
const char kUsage[] =
    "usage: drawpane [--] [FILE]\n"
    "       drawpane --export OUT IN [--size WxH] [--whole [--background dark|light] [--layout NAME]]\n"
    "       drawpane --info FILE\n"
    "       drawpane --thumbnail SIZE IN OUT\n";
const char kHelp[] =
    "Shows the lines and polylines of a DXF file or of an AutoCAD drawing (DWG, Release 2.5\n"
    "to 11), or a Windows metafile, in a window; the picture can be zoomed, saved as a\n"
    "metafile, copied to the clipboard and reloaded.\n"
    "--export writes IN's picture to OUT without a window: OUT ending in .wmf (the metafile\n"
    "Draw to Metafile writes), .svg or .png (--size, default 1000x1000); --whole draws the\n"
    "whole drawing (arcs, circles, text, blocks ...), not only lines and polylines, in\n"
    "proportion on a dark ground (--background light: for print, colour 7 black): its model\n"
    "space, or the first layout that has entities when the model space has none, or the\n"
    "layout --layout names (Model for the model space).\n"
    "--info prints what a DXF file holds: its version, code page, extents, and the entities\n"
    "drawn and skipped by kind.\n"
    "--thumbnail writes the whole drawing of IN to OUT as --export draws it, as a PNG whose\n"
    "longer side is SIZE pixels (1 to 2048), for a file manager; a file over 32 MB or a\n"
    "drawing not drawn within 0.9 s is given up.\n";

// Two operands is the most that a mode takes (IN and OUT of --thumbnail); run checks the exact
// number for each mode. The options are left out here because they point into main's local
// Options.
constexpr dos::ProgramInfo kProgram = {.name = "drawpane", .usage = kUsage, .help = kHelp, .operands = {.most = 2}};
constexpr int kMaxSide = 20000;

int usage() { return dos::usageError(kProgram); }

// A variable that is set but empty counts as unset.
bool set(const char* name) {
    const char* value = std::getenv(name);
    return value && value[0];
}

// A null pointer means the option was not given, which is how run tells the modes apart. The
// thumbnail size is a number, so it has a flag of its own.
struct Options {
    const char* out = nullptr;         // --export
    const char* size = nullptr;        // --size
    const char* background = nullptr;  // --background
    const char* info = nullptr;        // --info
    const char* layout = nullptr;      // --layout
    bool whole = false;
    int thumbnail = 0;  // --thumbnail SIZE
    bool thumbnailGiven = false;
};

int exportMain(const Options& o, const char* in) {
    int width = 1000, height = 1000;
    if (o.size) {
        char end = 0;
        // The trailing %c catches anything after the height: "800x600" converts two items and
        // passes, "800x600px" converts three and "800" one, and both are refused.
        if (std::sscanf(o.size, "%dx%d%c", &width, &height, &end) != 2) return usage();
        if (width < 1 || height < 1 || width > kMaxSide || height > kMaxSide) {
            dos::reportFailure("drawpane", std::string("--size ") + o.size,
                               "size must be between 1 and " + std::to_string(kMaxSide));
            return 2;
        }
    }
    drawpane::Ground ground = drawpane::Ground::dark;
    if (o.background) {
        const bool light = std::strcmp(o.background, "light") == 0;
        // A background has a meaning only with --whole, and only the words dark and light are
        // taken.
        if (!o.whole || (!light && std::strcmp(o.background, "dark") != 0)) return usage();
        if (light) ground = drawpane::Ground::light;
    }
    return drawpane::exportPicture(o.out, in, width, height, o.whole, ground, o.layout ? o.layout : "");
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
    // QApplication keeps references to the count and the array for as long as it lives, so they
    // are static, and the array ends in a null as argv must.
    static char* qtArgv[] = {name, nullptr};
    static int qtArgc = 1;
    QApplication app(qtArgc, qtArgv);
    return drawpane::WinMain(&drawpane::kDrawpaneModule, nullptr, file, win::SW_SHOWNORMAL);
}

// The order matters: --thumbnail and --info are tested first and refuse the options of other
// modes, then --export is handled, and what remains must be a plain window start with at most one
// file.
int run(const Options& o, const dos::CommandLine& line) {
    if (o.thumbnailGiven) {
        if (o.out || o.size || o.whole || o.background || o.info || o.layout || line.operands.size() != 2) return usage();
        // The command line gives IN before OUT, but thumbnailPicture takes the output first, hence
        // the swapped operands.
        return drawpane::thumbnailPicture(line.operands[1], line.operands[0], o.thumbnail);
    }
    if (o.info) return o.out || o.size || o.whole || o.background || o.layout || !line.operands.empty() ? usage() : drawpane::printInfo(o.info);
    if (o.layout && !o.whole) return usage();
    if (o.out) return line.operands.size() == 1 ? exportMain(o, line.operands[0]) : usage();
    // Without --export these options have nothing to act on, so `drawpane --size 10x10` is a usage
    // error and opens no window.
    if (o.size || o.whole || o.background || o.layout || line.operands.size() > 1) return usage();
    return windowMain(line.operands.empty() ? nullptr : line.operands[0]);
}

}  // namespace

int main(int argc, char** argv) {
    Options o;
    // Each entry holds the address of a field in `o`, so both `o` and this array must outlive the
    // programMain call.
    const dos::OptionEntry options[] = {
        {"--export", &o.out},
        {"--size", &o.size},
        {"--whole", &o.whole},
        {"--background", &o.background},
        {"--info", &o.info},
        {"--layout", &o.layout},
        {"--thumbnail", dos::IntegerRange{&o.thumbnail, 1, drawpane::kMaxThumbnailSide}, &o.thumbnailGiven},
    };
    // kProgram is constant, so a copy takes the option table.
    dos::ProgramInfo program = kProgram;
    program.options = options;
    return dos::programMain(argc, argv, program, [&o](const dos::CommandLine& line) { return run(o, line); });
}
