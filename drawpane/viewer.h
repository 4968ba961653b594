// DRAWPANE: the viewer window, its dialogs and the exports of the picture.
#pragma once
#include <cstdint>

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
};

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
constexpr int kPatternChars = 13;
constexpr int kPatternPathChars = 127;

struct ViewerState {
    bool pictureLoaded = false;
    std::uint16_t paintAction = paintReadDxf;
    win::HMETAFILE currentPicture = nullptr;
    char dxfPath[kPathChars + 1] = "";
    char wmfPath[kPathChars + 1] = "";
    char metafileName[kPathChars + 1] = "";
    char dxfPattern[kPatternChars + 1] = "*.dxf";
    char wmfPattern[kPatternChars + 1] = "*.wmf";
    char patternPath[kPatternPathChars + 1] = "";
    win::HWND mainWindow = nullptr;
    win::HDC paintDC = nullptr;
    win::HDC metafileDC = nullptr;
    win::HINSTANCE instance = nullptr;
};
extern ViewerState viewer;

// The menu and the four dialogs.
extern const win::Module drawpaneModule;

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
// The picture of a DXF file (as Read DXF records it) or of a metafile file, nullptr when the
// file cannot be read (a DXF file that cannot be opened gives an empty picture in the viewer).
win::HMETAFILE readPicture(const char* path);

// drawpane --export OUT IN [--size WxH]: the exit status; failures as one line on stderr.
int exportPicture(const char* out, const char* in, int width, int height);

}  // namespace drawpane
