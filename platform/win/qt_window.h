// What a window handle stands for: the Qt widgets behind it (for the layer and for tests that
// act on the widgets as a user would).
#pragma once
#include <QAction>
#include <QByteArray>
#include <QImage>
#include <QLabel>
#include <QWidget>
#include <memory>
#include <utility>
#include <vector>

#include "platform/win/raster.h"
#include "platform/win/window.h"

namespace win {

struct Window {
    enum Kind {
        Main,
        Dialog,
        Control
    } kind = Main;
    enum ControlKind {
        None,
        Button,
        Edit,
        Static,
        List,
        Status
    } controlKind = None;
    QWidget* frame = nullptr;   // Main: the top-level window with the menu bar
    QWidget* client = nullptr;  // Main: the client area
    QWidget* widget = nullptr;  // Main: the client area; Dialog: the dialog; Control: itself
    WNDPROC proc = nullptr;
    DLGPROC dialogProc = nullptr;
    int id = 0;
    DWORD style = 0;
    // Main: what the client area shows, and its paint state.
    QImage backing;
    std::unique_ptr<RasterSurface> surface;
    bool invalid = false;
    bool erase = false;
    bool painting = false;
    bool resizePending = false;
    HMENU menu = nullptr;
    std::vector<std::pair<int, QAction*>> commands;    // menu and accelerator actions by id
    std::vector<std::pair<int, QAction*>> separators;  // added to the menu, by the id they came with
    std::vector<QLabel*> statusParts;
    // Dialog: its controls (a main window: its status bar); Control: where the template puts it
    std::vector<std::unique_ptr<Window>> children;
    QRect designed;
    int result = 0;
    bool ended = false;
    // Control: notifications held back while the layer itself changes the list.
    bool quiet = false;
    // Control: the bytes an edit was given, while it shows them unchanged.
    QByteArray bytes;
};

// How bytes from outside are shown: UTF-8, a replacement character for what is not, control
// characters as their visible symbols.
QString shownText(const QByteArray& bytes);

// The widget a user sees for the handle: the main window's frame, a dialog, a control.
QWidget* widgetOf(HWND hwnd);
void resizeBacking(Window* w);
LRESULT controlMessage(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);

}  // namespace win
