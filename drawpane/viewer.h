// DRAWPANE: the viewer window, its dialogs and the exports of the picture.
#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "drawpane/dxf_reader.h"
#include "drawpane/whole_picture.h"
#include "drawpane/whole_view.h"
#include "platform/win/metafile.h"
#include "platform/win/window.h"

namespace drawpane {

// Menu commands.
enum : int {
    cmdAbout = 100,
    cmdReadDxf = 101,
    cmdExit = 102,
    cmdRedraw = 103,
    cmdDrawToMetafile = 106,
    cmdDrawToClipboard = 107,
    cmdReadMetafile = 108,
    cmdLinesAndPolylines = 110,
    cmdWholeDrawing = 111,
    cmdKeepProportions = 112,
    cmdFit = 113,
    cmdZoomIn = 114,
    cmdZoomOut = 115,
    cmdLightBackground = 116,
    cmdLayoutFirst = 120,  // View: the layouts of the whole drawing, in the order of their tabs
    cmdLayoutLast = 183,
};
// Posted by the whole drawing's thread when a picture is finished.
constexpr win::UINT kWholePictureReady = win::WM_USER + 0x100;
constexpr int kIdStatusBar = 200;

// Controls of the dialogs.
enum : int {
    idNameEdit = 400,
    idPathEdit = 403,
    idFileList = 404,
    idOpen = 405,
    idCancel = 406,
    idNameLabel = 103,
    idPathLabel = 104,
    idMetafileName = 407,
    idWrite = 408,
    idNameCancel = 409,
};

// What the next paint does.
enum : std::uint16_t {
    paintReadDxf = 0,
    paintReplay = 1,
    paintWriteMetafile = 2,
    paintAfterClipboard = 3,
    paintLoadMetafile = 4,
};

constexpr int kPathChars = 255;
// The Read DXF dialog's pattern: DXF files and drawings.
constexpr char kDrawingPattern[] = "*.dxf;*.dwg";
constexpr int kPatternChars = 13;
constexpr int kPatternPathChars = 127;

struct ViewerState {
    bool pictureLoaded = false;
    std::uint16_t paintAction = paintReadDxf;
    win::HMETAFILE currentPicture = nullptr;
    char dxfPath[kPathChars + 1] = "";
    char wmfPath[kPathChars + 1] = "";
    char metafileName[kPathChars + 1] = "";
    char dxfPattern[kPatternChars + 1] = "*.dxf;*.dwg";
    char wmfPattern[kPatternChars + 1] = "*.wmf";
    char patternPath[kPatternPathChars + 1] = "";
    win::HWND mainWindow = nullptr;
    win::HDC paintDC = nullptr;
    win::HDC metafileDC = nullptr;
    win::HINSTANCE instance = nullptr;
    // Beyond the Windows 3.0 window: the reading (whole drawing or lines and polylines), the
    // proportions, zoom and pan; the status bar and what it shows.
    bool wholeDrawing = false;
    bool keepProportions = false;
    double zoom = 1;                // 1: the whole picture
    double shiftX = 0, shiftY = 0;  // device pixels the zoomed picture is moved by
    bool panning = false;
    win::POINT panFrom{};
    bool showsDxf = false;  // the picture is a DXF file's (its drawing coordinates known)
    win::HWND statusBar = nullptr;
    // The whole drawing as read (the window draws it from its items, off its own thread), in
    // proportion unless switched off, on a dark ground unless the light one is chosen.
    std::shared_ptr<const WholePicture> wholePicture;
    std::unique_ptr<WholeView> wholeView;
    bool wholeProportions = true;
    bool lightGround = false;
    // The layouts of the DXF file read whole (View lists them), and the one chosen for it.
    std::vector<std::string> layouts;
    std::string layout, layoutFile;
};
extern ViewerState viewer;

// The reading the viewer and the export use: readDxfDrawing (tests may put another).
using DxfReader = int (*)(const char* path, win::HDC paintDC, win::HDC metafileDC, DxfReading& reading);
extern DxfReader dxfReader;

// Zoom limits; a wheel notch and + / - zoom by kZoomStep.
constexpr double kMinZoom = 0.125;
constexpr double kMaxZoom = 256;
constexpr double kZoomStep = 1.25;

// The menu and the four dialogs.
extern const win::Module kDrawpaneModule;

// Program entry: registers the class, creates and shows the main window, runs the message
// loop. A nonempty cmdLine names a DXF file or metafile shown at once.
int WinMain(win::HINSTANCE instance, win::HINSTANCE previous, const char* cmdLine, int cmdShow);

win::LRESULT DRAWPANEWNDPROC(win::HWND hwnd, win::UINT message, win::WPARAM wParam, win::LPARAM lParam);
win::BOOL ABOUT(win::HWND dialog, win::UINT message, win::WPARAM wParam, win::LPARAM lParam);
win::BOOL FILEDIALOGPROC(win::HWND dialog, win::UINT message, win::WPARAM wParam, win::LPARAM lParam);
win::BOOL MFPROC(win::HWND dialog, win::UINT message, win::WPARAM wParam, win::LPARAM lParam);
win::BOOL MFNAMEPROC(win::HWND dialog, win::UINT message, win::WPARAM wParam, win::LPARAM lParam);

// The viewer's mapping: the logical square onto a width x height device area.
void setUpMapping(win::HDC dc, int width, int height);
// The mapping of the window as the user has zoomed, moved and proportioned it; at zoom 1, no
// shift and without kept proportions, setUpMapping's.
void setUpViewMapping(win::HDC dc, int width, int height);
// Zooms by `factor` (within the limits) keeping the picture's point under device point `at`.
void zoomAbout(double factor, win::POINT at);
// The logical point under device point `at` of a width x height window.
void viewToLogical(win::POINT at, int width, int height, double& logicalX, double& logicalY);
// The picture of a DXF file (as Read DXF records it, the whole drawing with reading.whole, its
// layout reading.layout; what the reading found in `reading`) or of a metafile file; nullptr
// when the file cannot be read, with `cause` the text of why. `faults` receives the faults of a
// DXF file drawn as far as it could be read (readingFaults).
win::HMETAFILE readPicture(const char* path, DxfReading& reading, std::string& cause, std::string* faults = nullptr);
// 0 when `path` can be opened as an input (an existing regular file), else the cause.
int inputCause(const char* path);
// The text of a failed reading of `path`: `result` of the DXF reader (dxfRead for a metafile)
// and the errno value or file-layer cause.
const char* readingFailure(int result, int cause);

// drawpane --export OUT IN [--size WxH] [--whole] [--background dark|light]: the exit status;
// failures as one line on stderr. The whole drawing goes to PNG and SVG in proportion, on the
// ground given; a picture cut short is written, said so, and ends with 1.
int exportPicture(const char* out, const char* in, int width, int height, bool whole, Ground ground = Ground::dark,
                  const char* layout = "");

// drawpane --info FILE: the file's version, code page, extents and the entities drawn and
// skipped by kind on standard output; the exit status (1 when the file cannot be read or has
// faults, which go to stderr).
int printInfo(const char* path);

}  // namespace drawpane
