// The resource script: the menu and the four dialogs, in dialog units.
#include "drawpane/viewer.h"

#include <iterator>

namespace drawpane {

namespace {

using namespace win;

// Holds the user interface as constant tables: menu items, shortcut keys, dialog styles, and the
// controls of each dialog. Nothing runs here; the tables are gathered into kDrawpaneModule, which
// main passes to WinMain. Menu rows and keys meet through shared command numbers, so a key does
// the same as the menu item with its number. Each menu row repeats the title of its menu, and rows
// with command 0 and no text divide the items into groups.
constexpr MenuItemTemplate kMenuItems[] = {
    {"&File", cmdReadDxf, "Read &DXF..."},
    {"&File", cmdReadMetafile, "Read Metafile..."},
    {"&File", 0, nullptr},
    {"&File", cmdExit, "E&xit"},
    {"&File", cmdAbout, "A&bout"},
    {"&Draw", cmdRedraw, "&ReDraw"},
    {"&Draw", cmdDrawToMetafile, "Draw to &Metafile"},
    {"&Draw", cmdDrawToClipboard, "Draw to &Clipboard"},
    {"&View", cmdLinesAndPolylines, "&Lines and polylines"},
    {"&View", cmdWholeDrawing, "&Whole drawing"},
    {"&View", 0, nullptr},
    {"&View", cmdKeepProportions, "&Keep proportions"},
    {"&View", cmdFit, "&Fit"},
    {"&View", cmdZoomIn, "Zoom &in"},
    {"&View", cmdZoomOut, "Zoom &out"},
    {"&View", 0, nullptr},
    {"&View", cmdLightBackground, "Light &background"},
};
// The count is taken from the array itself, so a new row needs no other change here.
constexpr MenuTemplate kMenus[] = {{"drawpaneMenu", kMenuItems, std::size(kMenuItems)}};

// Zooming in has two keys because on many keyboards "+" is the shifted "=", and this way it works
// without Shift too.
constexpr AcceleratorTemplate kKeys[] = {
    {"Ctrl+O", cmdReadDxf},
    {"Ctrl+M", cmdReadMetafile},
    {"F5", cmdRedraw},
    {"Ctrl+Q", cmdExit},
    {"Ctrl+C", cmdDrawToClipboard},
    {"Home", cmdFit},
    {"+", cmdZoomIn},
    {"=", cmdZoomIn},
    {"-", cmdZoomOut},
};
constexpr AcceleratorTable kAccelerators[] = {{"drawpaneKeys", kKeys, std::size(kKeys)}};

// Every control row below includes this; without WS_VISIBLE a control would exist but not show.
constexpr DWORD kChild = WS_CHILD | WS_VISIBLE;
constexpr DWORD kDialogStyle = 0x00C80080;                        // modal frame, caption, system menu
constexpr DWORD kFileDialogStyle = kDialogStyle | WS_THICKFRAME;  // resizable, for long names
// The font bit goes with the size 8 and the face "Helv" in the AboutBox row. The other dialogs
// give 0 and no face, and their styles lack the bit.
constexpr DWORD kAboutStyle = 0x80C800C0;                         // popup, modal frame, caption, system menu, font

// The file dialogs of DXF and metafile files share their controls.
constexpr ControlTemplate kFileControls[] = {
    {"listbox", nullptr, idFileList, 3, 2, 71, 73, kChild | LBS_NOTIFY | LBS_SORT | WS_VSCROLL | WS_BORDER | WS_TABSTOP},
    {"edit", nullptr, idPathEdit, 80, 18, 85, 12, kChild | ES_LEFT | ES_AUTOHSCROLL | WS_BORDER | WS_TABSTOP},
    {"edit", nullptr, idNameEdit, 80, 45, 85, 12, kChild | ES_LEFT | ES_AUTOHSCROLL | WS_BORDER | WS_TABSTOP},
    {"static", "File Name", idNameLabel, 80, 34, 50, 10, kChild | SS_LEFT},
    {"static", "Path", idPathLabel, 80, 6, 50, 8, kChild | SS_LEFT},
    {"button", " Open ", idOpen, 90, 62, 30, 14, kChild | BS_DEFPUSHBUTTON | WS_TABSTOP},
    {"button", "Cancel", idCancel, 125, 62, 30, 14, kChild | BS_PUSHBUTTON | WS_TABSTOP},
};

// Positions are x, y, width, height within a dialog 144 wide. The label ends at 6 + 60 = 66, just
// before the edit field at 68, so a wider label would run into it. The buttons leave 32 free on
// either side.
constexpr ControlTemplate kNameControls[] = {
    {"static", "Metafile Name", 100, 6, 8, 60, 8, kChild | SS_LEFT},  // room for the whole label
    {"edit", nullptr, idMetafileName, 68, 6, 56, 12, kChild | ES_LEFT | ES_AUTOHSCROLL | WS_BORDER | WS_TABSTOP},
    {"button", "Write", idWrite, 32, 28, 32, 12, kChild | BS_PUSHBUTTON | WS_TABSTOP},
    {"button", "Cancel", idNameCancel, 80, 28, 32, 12, kChild | BS_PUSHBUTTON | WS_TABSTOP},
};

// The texts span 236 of the dialog's 237 units and are centred, so their middle is 118, and the
// button at 102 with width 32 has the same middle. The text rows share the id -1, so an id cannot
// tell them apart.
constexpr ControlTemplate kAboutControls[] = {
    {"static", "DrawPane - A Windows DXF Viewer", -1, 0, 5, 236, 8, kChild | SS_CENTER},
    {"static", "Version " SUITE_VERSION, -1, 0, 20, 236, 8, kChild | SS_CENTER},
    {"static", "Lines and polylines of DXF drawings,", -1, 0, 38, 236, 8, kChild | SS_CENTER},
    {"static", "saved as Windows metafiles or copied to the clipboard.", -1, 0, 48, 236, 8, kChild | SS_CENTER},
    {"static", "For the Linux desktop, on Qt 6.", -1, 0, 64, 236, 8, kChild | SS_CENTER},
    {"button", "OK", IDOK, 102, 84, 32, 14, kChild | BS_DEFPUSHBUTTON | WS_TABSTOP},
};

// The two file dialogs differ only in name and caption. They share one control table, so a change
// to it shows in both, and the control ids are the same in either.
constexpr DialogTemplate kDialogs[] = {
    {"FILEDIALOG", kFileDialogStyle, 21, 19, 172, 77, "Select DXF File", 0, nullptr, kFileControls, std::size(kFileControls)},
    {"MFDIALOG", kFileDialogStyle, 21, 19, 172, 77, "Select MetaFile", 0, nullptr, kFileControls, std::size(kFileControls)},
    {"MFNAME", kDialogStyle, 9, 26, 144, 52, "Output to Metafile", 0, nullptr, kNameControls, std::size(kNameControls)},
    {"AboutBox", kAboutStyle, 26, 20, 237, 104, "About DrawPane", 8, "Helv", kAboutControls, std::size(kAboutControls)},
};

}  // namespace

// Holds pointers to the tables above, which last as long as the program, each beside its own
// count. A namespace-scope const is private to its file unless declared extern, so the include of
// viewer.h must stay for main to reach it.
const Module kDrawpaneModule{kMenus, std::size(kMenus), kDialogs, std::size(kDialogs), kAccelerators, std::size(kAccelerators)};

}  // namespace drawpane
