// The Windows 3.0 types and constants the layer offers, with their Windows values.
#pragma once
#include <cstdint>

namespace win {

using BOOL = int;
using UINT = unsigned int;
using WORD = std::uint16_t;
using DWORD = std::uint32_t;
// Messages carry the 32-bit layout: LOWORD(wParam) a command or control id, HIWORD(wParam) a
// notification code, lParam the control's handle.
using WPARAM = std::uintptr_t;
using LPARAM = std::intptr_t;
using LRESULT = std::intptr_t;
using COLORREF = std::uint32_t;

struct Window;
struct DeviceContext;
struct Metafile;
struct GdiObject;
struct Module;
struct GlobalBlock;
using HWND = Window*;
using HDC = DeviceContext*;
using HMETAFILE = Metafile*;
using HGDIOBJ = GdiObject*;
using HPEN = GdiObject*;
using HBITMAP = GdiObject*;
using HBRUSH = GdiObject*;
using HMENU = const struct MenuTemplate*;
using HINSTANCE = const Module*;
using HGLOBAL = GlobalBlock*;
struct DropList;
using HDROP = DropList*;
struct AcceleratorTable;
using HACCEL = const AcceleratorTable*;

struct POINT {
    int x = 0;
    int y = 0;
};
struct RECT {
    int left = 0;
    int top = 0;
    int right = 0;
    int bottom = 0;
};

constexpr WORD LOWORD(std::uintptr_t v) { return static_cast<WORD>(v & 0xFFFF); }
constexpr WORD HIWORD(std::uintptr_t v) { return static_cast<WORD>((v >> 16) & 0xFFFF); }
constexpr WPARAM MAKEWPARAM(WORD lo, WORD hi) { return static_cast<WPARAM>(lo) | (static_cast<WPARAM>(hi) << 16); }
constexpr LPARAM MAKELPARAM(int lo, int hi) {
    return static_cast<LPARAM>(static_cast<std::uint32_t>(static_cast<WORD>(lo)) | (static_cast<std::uint32_t>(static_cast<WORD>(hi)) << 16));
}
// The signed coordinates of a mouse message's lParam.
constexpr int GET_X_LPARAM(LPARAM v) { return static_cast<short>(v & 0xFFFF); }
constexpr int GET_Y_LPARAM(LPARAM v) { return static_cast<short>((v >> 16) & 0xFFFF); }
constexpr int GET_WHEEL_DELTA_WPARAM(WPARAM v) { return static_cast<short>(HIWORD(v)); }
constexpr COLORREF RGB(int r, int g, int b) {
    return static_cast<COLORREF>((r & 0xFF) | ((g & 0xFF) << 8) | ((b & 0xFF) << 16));
}

// Messages.
enum : UINT {
    WM_CREATE = 0x0001,
    WM_DESTROY = 0x0002,
    WM_SIZE = 0x0005,
    WM_SETTEXT = 0x000C,
    WM_GETTEXT = 0x000D,
    WM_PAINT = 0x000F,
    WM_CLOSE = 0x0010,
    WM_QUIT = 0x0012,
    WM_MOUSEMOVE = 0x0200,
    WM_LBUTTONDOWN = 0x0201,
    WM_LBUTTONUP = 0x0202,
    WM_MBUTTONDOWN = 0x0207,
    WM_MBUTTONUP = 0x0208,
    WM_MOUSEWHEEL = 0x020A,
    WM_DROPFILES = 0x0233,
    WM_INITDIALOG = 0x0110,
    WM_COMMAND = 0x0111,
    EM_SETSEL = 0x00B1,
    LB_ADDSTRING = 0x0180,
    LB_RESETCONTENT = 0x0184,
    LB_SETCURSEL = 0x0186,
    LB_GETCURSEL = 0x0188,
    LB_GETTEXT = 0x0189,
    LB_GETCOUNT = 0x018B,
    WM_USER = 0x0400,
    SB_SETTEXT = 0x0401,
};
// Mouse messages: lParam the pointer in client coordinates (also for WM_MOUSEWHEEL), wParam the
// buttons held (MK_*), for WM_MOUSEWHEEL with the wheel's turn in its high word, WHEEL_DELTA a
// notch.
enum : WPARAM {
    MK_LBUTTON = 0x0001,
    MK_MBUTTON = 0x0010
};
constexpr int WHEEL_DELTA = 120;
constexpr int LB_ERR = -1;

// Notifications in HIWORD(wParam) of WM_COMMAND.
enum : WORD {
    BN_CLICKED = 0,
    LBN_SELCHANGE = 1,
    LBN_DBLCLK = 2
};

// Standard dialog command ids.
enum : int {
    IDOK = 1,
    IDCANCEL = 2
};

// Window and dialog styles.
enum : DWORD {
    WS_OVERLAPPEDWINDOW = 0x00CF0000,
    WS_POPUP = 0x80000000,
    WS_CAPTION = 0x00C00000,
    WS_SYSMENU = 0x00080000,
    WS_CHILD = 0x40000000,
    WS_VISIBLE = 0x10000000,
    WS_BORDER = 0x00800000,
    WS_TABSTOP = 0x00010000,
    WS_VSCROLL = 0x00200000,
    WS_THICKFRAME = 0x00040000,
    DS_MODALFRAME = 0x80,
    DS_SETFONT = 0x40,
    BS_PUSHBUTTON = 0,
    BS_DEFPUSHBUTTON = 1,
    SS_LEFT = 0,
    SS_CENTER = 1,
    ES_LEFT = 0,
    ES_AUTOHSCROLL = 0x80,
    LBS_NOTIFY = 1,
    LBS_SORT = 2,
};
constexpr int CW_USEDEFAULT = -32768;
enum : int {
    SW_SHOWNORMAL = 1
};

// Message box flags and answers.
enum : UINT {
    MB_OK = 0,
    MB_ICONHAND = 0x10,
    MB_ICONSTOP = MB_ICONHAND
};

// Menu item states.
enum : UINT {
    MF_UNCHECKED = 0x0000,
    MF_CHECKED = 0x0008
};

// Directory listing attributes.
enum : UINT {
    DDL_DIRECTORY = 0x0010,
    DDL_DRIVES = 0x4000
};

// Map modes and pens.
enum : int {
    MM_TEXT = 1,
    MM_ISOTROPIC = 7,
    MM_ANISOTROPIC = 8
};
enum : int {
    BS_SOLID = 0,
    BS_NULL = 1,
    BS_HATCHED = 2
};
enum : int {
    PS_SOLID = 0,
    PS_DASH = 1,
    PS_DOT = 2,
    PS_DASHDOT = 3,
    PS_DASHDOTDOT = 4,
    PS_NULL = 5
};

// Clipboard formats and global memory flags.
enum : UINT {
    CF_BITMAP = 2,
    CF_METAFILEPICT = 3
};
enum : UINT {
    GMEM_MOVEABLE = 0x0002,
    GMEM_ZEROINIT = 0x0040,
    GHND = GMEM_MOVEABLE | GMEM_ZEROINIT
};

// Queue peeking.
enum : UINT {
    PM_NOREMOVE = 0
};

struct MSG {
    HWND hwnd = nullptr;
    UINT message = 0;
    WPARAM wParam = 0;
    LPARAM lParam = 0;
};

// A metafile picture as handed to the clipboard.
struct METAFILEPICT {
    int mm = 0;
    int xExt = 0;
    int yExt = 0;
    HMETAFILE hMF = nullptr;
};

using WNDPROC = LRESULT (*)(HWND, UINT, WPARAM, LPARAM);
using DLGPROC = BOOL (*)(HWND, UINT, WPARAM, LPARAM);
using FARPROC = DLGPROC;

}  // namespace win
