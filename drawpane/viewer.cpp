#include "drawpane/viewer.h"

#include <cstdio>
#include <cstring>

#include "drawpane/dxf_reader.h"
#include "platform/win/file.h"

namespace drawpane {

using namespace win;

ViewerState viewer;

namespace {

constexpr int kNameChars = 127;
constexpr int kLineChars = 300;

// The recorded picture, or an empty one standing in before any Read command.
struct PictureForExport {
    HMETAFILE picture;
    bool owned;
    explicit PictureForExport(HMETAFILE current)
        : picture(current ? current : CloseMetaFile(CreateMetaFile(nullptr))), owned(!current) {}
    ~PictureForExport() {
        if (owned) DeleteMetaFile(picture);
    }
};

int runDialog(HWND owner, const char* name, DLGPROC proc) {
    const FARPROC instance = MakeProcInstance(proc, viewer.instance);
    const int result = DialogBox(viewer.instance, name, owner, instance);
    FreeProcInstance(instance);
    return result;
}

void replacePicture(HMETAFILE picture) {
    if (viewer.currentPicture) DeleteMetaFile(viewer.currentPicture);
    viewer.currentPicture = picture;
}

void mapToClient(HWND hwnd, HDC dc) {
    RECT rc;
    GetClientRect(hwnd, &rc);
    setUpMapping(dc, rc.right, rc.bottom);
}

void paintReadingDxf(HWND hwnd) {
    char path[kPathChars + 1];
    std::strcpy(path, viewer.dxfPath);
    viewer.metafileDC = CreateMetaFile(nullptr);
    PAINTSTRUCT ps;
    viewer.paintDC = BeginPaint(hwnd, &ps);
    mapToClient(hwnd, viewer.paintDC);
    const HPEN pen = CreatePen(PS_SOLID, 1, RGB(0, 0, 0));
    SelectObject(viewer.paintDC, pen);
    readDxfFile(path, viewer.paintDC, viewer.metafileDC);
    EndPaint(hwnd, &ps);
    viewer.paintDC = nullptr;
    replacePicture(CloseMetaFile(viewer.metafileDC));
    viewer.metafileDC = nullptr;
    DeleteObject(pen);
}

void paintReplaying(HWND hwnd, bool loadFirst) {
    PAINTSTRUCT ps;
    const HDC dc = BeginPaint(hwnd, &ps);
    if (loadFirst) replacePicture(GetMetaFile(viewer.wmfPath));
    mapToClient(hwnd, dc);
    if (viewer.currentPicture) PlayMetaFile(dc, viewer.currentPicture);
    EndPaint(hwnd, &ps);
}

void writeMetafile(HWND hwnd) {
    const PictureForExport p(viewer.currentPicture);
    if (const HMETAFILE written = CopyMetaFile(p.picture, viewer.metafileName)) {
        DeleteMetaFile(written);
        return;
    }
    char text[kPathChars + 128];
    std::snprintf(text, sizeof text, "Cannot write \"%s\": %s.", viewer.metafileName, std::strerror(GetLastError()));
    MessageBox(hwnd, text, "Draw to Metafile", MB_OK | MB_ICONSTOP);
}

void paint(HWND hwnd) {
    // Before any Read command the window stays white; a Write asked for still writes (an
    // empty metafile).
    if (!viewer.pictureLoaded && viewer.paintAction != paintWriteMetafile) {
        PAINTSTRUCT ps;
        BeginPaint(hwnd, &ps);
        EndPaint(hwnd, &ps);
        return;
    }
    switch (viewer.paintAction) {
        case paintReadDxf: paintReadingDxf(hwnd); break;
        case paintReplay:
        case paintAfterClipboard: paintReplaying(hwnd, false); break;
        case paintWriteMetafile: writeMetafile(hwnd); break;  // not validated: a replay follows
        case paintLoadMetafile: paintReplaying(hwnd, true); break;
        default: break;
    }
    viewer.paintAction = paintReplay;
}

// The metafile picture and the same picture as a bitmap of the client area's size.
void copyToClipboard(HWND hwnd) {
    const PictureForExport p(viewer.currentPicture);
    RECT rc;
    GetClientRect(hwnd, &rc);
    const HGLOBAL block = GlobalAlloc(GHND, sizeof(METAFILEPICT));
    auto* pict = static_cast<METAFILEPICT*>(GlobalLock(block));
    pict->mm = MM_ANISOTROPIC;
    pict->xExt = rc.right;
    pict->yExt = rc.bottom;
    pict->hMF = CopyMetaFile(p.picture, nullptr);
    GlobalUnlock(block);

    const HBITMAP bitmap = CreateCompatibleBitmap(nullptr, rc.right, rc.bottom);
    if (bitmap) {
        const HDC dc = CreateCompatibleDC(nullptr);
        SelectObject(dc, bitmap);
        setUpMapping(dc, rc.right, rc.bottom);
        PlayMetaFile(dc, p.picture);
        DeleteDC(dc);
    }
    if (!OpenClipboard(hwnd)) {
        DeleteMetaFile(pict->hMF);
        GlobalFree(block);
        DeleteObject(bitmap);
        return;
    }
    EmptyClipboard();
    SetClipboardData(CF_METAFILEPICT, block);
    if (bitmap) SetClipboardData(CF_BITMAP, bitmap);
    CloseClipboard();
}

// Read DXF and Read Metafile: whether the dialog ended with Open or Cancel, the next paint
// reads the file chosen last, on a cleared window.
void readCommand(HWND hwnd, const char* dialog, DLGPROC proc, std::uint16_t action) {
    runDialog(hwnd, dialog, proc);
    InvalidateRect(hwnd, nullptr, 1);
    viewer.pictureLoaded = true;
    viewer.paintAction = action;
}

void command(HWND hwnd, int id) {
    switch (id) {
        case cmdAbout: runDialog(hwnd, "AboutBox", ABOUT); break;
        case cmdReadDxf: readCommand(hwnd, "FILEDIALOG", FILEDIALOGPROC, paintReadDxf); break;
        case cmdExit: DestroyWindow(hwnd); break;
        case cmdRedraw:
            InvalidateRect(hwnd, nullptr, 0);
            viewer.paintAction = paintReplay;
            break;
        case cmdDrawToMetafile:
            if (runDialog(hwnd, "MFNAME", MFNAMEPROC) == 1) {
                viewer.paintAction = paintWriteMetafile;
                InvalidateRect(hwnd, nullptr, 0);
            }
            break;
        case cmdDrawToClipboard:
            copyToClipboard(hwnd);
            viewer.paintAction = paintAfterClipboard;
            InvalidateRect(hwnd, nullptr, 0);
            break;
        case cmdReadMetafile: readCommand(hwnd, "MFDIALOG", MFPROC, paintLoadMetafile); break;
        default: break;
    }
}

void refuse(HWND dialog, const char* text) { MessageBox(dialog, text, nullptr, MB_OK | MB_ICONSTOP); }

// The DXF and the metafile dialog: initialPattern lists at opening, pattern is what the dialog
// appends to a chosen directory, result receives the chosen file.
BOOL fileDialog(HWND dialog, UINT message, WPARAM wParam, const char* initialPattern, char* pattern, char* result) {
    char listing[kLineChars];
    char text[kLineChars];
    switch (message) {
        case WM_INITDIALOG:
            std::strcpy(listing, initialPattern);
            DlgDirList(dialog, listing, idFileList, idPathEdit, DDL_DRIVES | DDL_DIRECTORY);
            SetDlgItemText(dialog, idNameEdit, initialPattern);
            SetFocus(GetDlgItem(dialog, idNameEdit));
            return 0;
        case WM_COMMAND: break;
        default: return 0;
    }
    const int id = LOWORD(wParam);
    if (id == idFileList && HIWORD(wParam) == LBN_SELCHANGE) {
        if (DlgDirSelect(dialog, text, idFileList)) std::strcat(text, pattern);
        SetDlgItemText(dialog, idNameEdit, text);
        SendDlgItemMessage(dialog, idNameEdit, EM_SETSEL, 0, -1);
        return 1;
    }
    if (id == idCancel) {
        EndDialog(dialog, 0);
        return 1;
    }
    if (!(id == idOpen || (id == idFileList && HIWORD(wParam) == LBN_DBLCLK))) return id == idFileList;

    if (GetWindowTextLength(GetDlgItem(dialog, idNameEdit)) > kNameChars) {
        refuse(dialog, "The name has more than 127 characters.");
        return 1;
    }
    GetDlgItemText(dialog, idNameEdit, text, kNameChars + 1);
    if (std::strpbrk(text, "*?")) {
        const char* cut = std::strrchr(text, '/');
        const char* back = std::strrchr(text, '\\');
        if (!cut || (back && back > cut)) cut = back;
        const char* patternPart = cut ? cut + 1 : text;
        if (std::strlen(patternPart) > kPatternChars) {
            refuse(dialog, "The file pattern has more than 13 characters.");
            return 1;
        }
        if (cut) {
            std::memcpy(viewer.patternPath, text, static_cast<std::size_t>(patternPart - text));
            viewer.patternPath[patternPart - text] = '\0';
        }
        std::strcpy(pattern, patternPart);
        std::snprintf(listing, sizeof listing, "%s%s", viewer.patternPath, pattern);
        DlgDirList(dialog, listing, idFileList, idPathEdit, DDL_DRIVES | DDL_DIRECTORY);
        SetDlgItemText(dialog, idNameEdit, pattern);
        return 1;
    }
    if (text[0] == '\0') {
        MessageBox(dialog, "No filename specified.", nullptr, MB_OK | MB_ICONSTOP);
        return 1;
    }
    char path[kLineChars];
    GetDlgItemText(dialog, idPathEdit, path, kPathChars + 1);
    if (std::strlen(path) + 1 + std::strlen(text) > kPathChars) {
        refuse(dialog, "The path of the file has more than 255 characters.");
        return 1;
    }
    std::strcat(std::strcat(std::strcpy(result, path), "/"), text);  // fits: checked above
    EndDialog(dialog, 0);
    return 1;
}

}  // namespace

void setUpMapping(HDC dc, int width, int height) {
    SetMapMode(dc, MM_ANISOTROPIC);
    SetViewportExt(dc, width, height);
    SetWindowExt(dc, kLogicalSize, kLogicalSize);
}

LRESULT DRAWPANEWNDPROC(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    viewer.mainWindow = hwnd;
    switch (message) {
        case WM_CREATE: return 0;
        case WM_DESTROY:
            replacePicture(nullptr);
            PostQuitMessage(0);
            return 0;
        case WM_PAINT: paint(hwnd); return 0;
        case WM_COMMAND: command(hwnd, LOWORD(wParam)); return 0;
        default: return DefWindowProc(hwnd, message, wParam, lParam);
    }
}

BOOL ABOUT(HWND dialog, UINT message, WPARAM wParam, LPARAM) {
    if (message == WM_INITDIALOG) return 1;
    if (message == WM_COMMAND && (LOWORD(wParam) == IDOK || LOWORD(wParam) == IDCANCEL)) {
        EndDialog(dialog, 1);
        return 1;
    }
    return 0;
}

BOOL FILEDIALOGPROC(HWND dialog, UINT message, WPARAM wParam, LPARAM) {
    return fileDialog(dialog, message, wParam, "*.dxf", viewer.dxfPattern, viewer.dxfPath);
}

BOOL MFPROC(HWND dialog, UINT message, WPARAM wParam, LPARAM) {
    return fileDialog(dialog, message, wParam, "*.wmf", viewer.wmfPattern, viewer.wmfPath);
}

BOOL MFNAMEPROC(HWND dialog, UINT message, WPARAM wParam, LPARAM) {
    if (message == WM_INITDIALOG) {
        SetDlgItemText(dialog, idMetafileName, viewer.metafileName);
        return 1;
    }
    if (message != WM_COMMAND) return 0;
    if (LOWORD(wParam) == idWrite) {
        if (GetWindowTextLength(GetDlgItem(dialog, idMetafileName)) > kPathChars) {
            refuse(dialog, "The metafile name has more than 255 characters.");
            return 1;
        }
        GetDlgItemText(dialog, idMetafileName, viewer.metafileName, kPathChars + 1);
        EndDialog(dialog, 1);
        return 1;
    }
    if (LOWORD(wParam) == idNameCancel) {
        EndDialog(dialog, 0);
        return 1;
    }
    return 0;
}

int WinMain(HINSTANCE instance, HINSTANCE previous, const char* cmdLine, int cmdShow) {
    if (!previous) {
        const WNDCLASS wc{0, DRAWPANEWNDPROC, 0, 0, instance, IDI_APPLICATION, IDC_ARROW, WHITE_BRUSH,
                          "drawpaneMenu", "drawpane"};
        if (!RegisterClass(&wc)) return 0;
    }
    viewer.instance = instance;
    const HMENU menu = LoadMenu(instance, "drawpaneMenu");
    const HWND hwnd = CreateWindow("drawpane", "Windows DXF Viewer", WS_OVERLAPPEDWINDOW, CW_USEDEFAULT, CW_USEDEFAULT,
                                   CW_USEDEFAULT, CW_USEDEFAULT, nullptr, menu, instance, nullptr);
    if (!hwnd) return 0;
    if (cmdLine && cmdLine[0]) {
        const bool metafile = looksLikeMetafile(cmdLine);
        std::snprintf(metafile ? viewer.wmfPath : viewer.dxfPath, kPathChars + 1, "%s", cmdLine);
        viewer.pictureLoaded = true;
        viewer.paintAction = metafile ? paintLoadMetafile : paintReadDxf;
    }
    ShowWindow(hwnd, cmdShow);
    UpdateWindow(hwnd);
    MSG msg;
    while (GetMessage(&msg, nullptr, 0, 0)) {
        TranslateMessage(&msg);
        DispatchMessage(&msg);
    }
    return static_cast<int>(msg.wParam);
}

}  // namespace drawpane
