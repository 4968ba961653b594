// USER: resources as data, window classes and the message loop, painting, dialogs with their
// controls, message boxes, directory lists, the clipboard; on Qt 6 Widgets. Without a
// QApplication (no display wanted) message boxes become lines on standard error and the queue
// peek does nothing.
#pragma once
#include <cstddef>

#include "platform/win/gdi.h"
#include "platform/win/types.h"

namespace win {

// ---- resources ----
// A menu item: its popup's text, command id and text; a null text is a separator.
struct MenuItemTemplate {
    const char* popup;
    int id;
    const char* text;
};
struct MenuTemplate {
    const char* name;
    const MenuItemTemplate* items;
    std::size_t count;
};
// Positions and sizes in dialog units. Classes: "button", "edit", "static", "listbox".
struct ControlTemplate {
    const char* className;
    const char* text;
    int id;
    int x, y, cx, cy;
    DWORD style;
};
struct DialogTemplate {
    const char* name;
    DWORD style;
    int x, y, cx, cy;
    const char* caption;
    int pointSize;         // with DS_SETFONT
    const char* faceName;  // with DS_SETFONT
    const ControlTemplate* controls;
    std::size_t count;
};
// A keyboard accelerator: the key as Qt names it ("Ctrl+O", "F5", "Home", "+") and the
// command it sends.
struct AcceleratorTemplate {
    const char* key;
    int id;
};
struct AcceleratorTable {
    const char* name;
    const AcceleratorTemplate* keys;
    std::size_t count;
};
// A module instance: the resources it was built with.
struct Module {
    const MenuTemplate* menus;
    std::size_t menuCount;
    const DialogTemplate* dialogs;
    std::size_t dialogCount;
    const AcceleratorTable* accelerators = nullptr;
    std::size_t acceleratorCount = 0;
};

// Resource names are matched case-insensitively.
HMENU LoadMenu(HINSTANCE instance, const char* name);
const DialogTemplate* FindDialog(HINSTANCE instance, const char* name);
// Dialog units to pixels for a dialog's font, as Windows converts them: horizontal base unit
// the average width of the 52 letters, vertical the font height; x * base / 4, y * base / 8.
POINT dialogUnitsToPixels(const DialogTemplate& dialog, int x, int y);
HACCEL LoadAccelerators(HINSTANCE instance, const char* name);

// ---- windows and messages ----
struct WNDCLASS {
    UINT style;
    WNDPROC lpfnWndProc;
    int cbClsExtra;
    int cbWndExtra;
    HINSTANCE hInstance;
    int hIcon;          // IDI_APPLICATION only
    int hCursor;        // IDC_ARROW only
    int hbrBackground;  // WHITE_BRUSH only
    const char* lpszMenuName;
    const char* lpszClassName;
};
enum : int {
    IDI_APPLICATION = 32512,
    IDC_ARROW = 32512,
    WHITE_BRUSH = 0
};

struct PAINTSTRUCT {
    HDC hdc = nullptr;
    BOOL fErase = 0;
    RECT rcPaint{};
};

BOOL RegisterClass(const WNDCLASS* wc);
HWND CreateWindow(const char* className, const char* windowName, DWORD style, int x, int y,
                  int width, int height, HWND parent, HMENU menu, HINSTANCE instance, void* param);
// A main window created with the default size fits the screen's available area.
BOOL ShowWindow(HWND hwnd, int cmdShow);
// The keys of the table send WM_COMMAND (HIWORD 1) to the window while it is active; a key of
// a menu command is shown beside its item. (Stands for TranslateAccelerator in the loop.)
BOOL UseAccelerators(HWND hwnd, HACCEL table);
// The title of a main window, the text of a control.
BOOL SetWindowText(HWND hwnd, const char* text);
HMENU GetMenu(HWND hwnd);
// Checks (MF_CHECKED) or clears the item `id` of the menu in every window showing it; the
// previous state, or -1 when no window has the item.
DWORD CheckMenuItem(HMENU menu, UINT id, UINT check);
// Beyond the menu templates: an item (a separator when text is nullptr) added at the end of the
// popup named `popup` in every window showing the menu, sending command `id`; and the items of
// the commands first to last taken away.
BOOL AppendMenuItem(HMENU menu, const char* popup, UINT id, const char* text);
BOOL RemoveMenuItems(HMENU menu, UINT first, UINT last);
// A status bar along the bottom of a main window; SB_SETTEXT with the part's number in wParam
// sets the text of a part (parts appear as they are first set, the first one widest).
HWND CreateStatusWindow(DWORD style, const char* text, HWND parent, UINT id);
// Files dropped on the window arrive as WM_DROPFILES with the list in wParam.
void DragAcceptFiles(HWND hwnd, BOOL accept);
// Copies the name of dropped file `index` (its bytes as the file system has them) and returns
// its length; index 0xFFFFFFFF gives the number of files.
UINT DragQueryFile(HDROP drop, UINT index, char* name, UINT size);
void DragFinish(HDROP drop);
// Sends WM_PAINT now when the window needs painting.
void UpdateWindow(HWND hwnd);
BOOL DestroyWindow(HWND hwnd);
LRESULT DefWindowProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
LRESULT SendMessage(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
// As on Windows, also from another thread than the interface's.
BOOL PostMessage(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
void PostQuitMessage(int exitCode);
// The next message: posted ones first, then WM_PAINT for a window that needs painting;
// waits for Qt events in between. 0 for WM_QUIT.
BOOL GetMessage(MSG* msg, HWND hwnd, UINT first, UINT last);
BOOL TranslateMessage(const MSG* msg);
LRESULT DispatchMessage(const MSG* msg);
// Lets the rest of the desktop run (window expose and repaint from what is drawn so far,
// timers), at most every few milliseconds; user input waits. Reports no message.
BOOL PeekMessage(MSG* msg, HWND hwnd, UINT first, UINT last, UINT flags);

void InvalidateRect(HWND hwnd, const RECT* rect, BOOL erase);
// The paint context draws on what the window shows (erased to the class's white first when
// asked); the window counts as painted.
HDC BeginPaint(HWND hwnd, PAINTSTRUCT* ps);
void EndPaint(HWND hwnd, const PAINTSTRUCT* ps);
void GetClientRect(HWND hwnd, RECT* rect);
// The top dialog being run, else the main window.
HWND GetActiveWindow();

// ---- dialogs and controls ----
FARPROC MakeProcInstance(FARPROC proc, HINSTANCE instance);
void FreeProcInstance(FARPROC proc);
// Runs the dialog modally: WM_INITDIALOG, then WM_COMMAND for every control action; returns
// what EndDialog was given, -1 when the template does not exist.
int DialogBox(HINSTANCE instance, const char* templateName, HWND owner, DLGPROC proc);
BOOL EndDialog(HWND dialog, int result);
HWND GetDlgItem(HWND dialog, int id);
BOOL SetDlgItemText(HWND dialog, int id, const char* text);
// Copies at most max - 1 bytes of the text and a zero; returns the bytes copied.
int GetDlgItemText(HWND dialog, int id, char* text, int max);
int GetWindowTextLength(HWND hwnd);
LRESULT SendDlgItemMessage(HWND dialog, int id, UINT message, WPARAM wParam, LPARAM lParam);
HWND SetFocus(HWND hwnd);
int MessageBox(HWND owner, const char* text, const char* caption, UINT type);

// Texts reach the controls as bytes: shown as UTF-8 (replacement characters for bytes that are
// not, control characters as their visible symbols), handed back as they were given as long as
// the user has not changed them, so a list entry keeps the real bytes of a file's name.
//
// Fills list box listId with the regular files of the directory named in pathSpec that match
// its pattern case-insensitively (or one of its patterns, separated by ";"; "\" also separates
// directories; hidden dot-files are left out) and, with DDL_DIRECTORY, "[..]" and "[name]" for the subdirectories; makes that
// directory current and shows it in control staticPathId (when nonzero). pathSpec is left
// holding the pattern. 0 when the directory cannot be entered (nothing changes).
int DlgDirList(HWND dialog, char* pathSpec, int listId, int staticPathId, UINT attributes);
// The selected item: a directory "[name]" as "name/" (TRUE), a file name as it is (FALSE).
BOOL DlgDirSelect(HWND dialog, char* out, int listId);

// ---- memory and clipboard ----
HGLOBAL GlobalAlloc(UINT flags, std::size_t bytes);
void* GlobalLock(HGLOBAL block);
BOOL GlobalUnlock(HGLOBAL block);
HGLOBAL GlobalFree(HGLOBAL block);

BOOL OpenClipboard(HWND owner);
BOOL EmptyClipboard();
// CF_METAFILEPICT (a block holding METAFILEPICT): offered as "image/x-wmf", the disk form of
// the metafile. CF_BITMAP: offered as an image. The clipboard takes over what it is given.
void* SetClipboardData(UINT format, void* data);
BOOL CloseClipboard();

}  // namespace win
