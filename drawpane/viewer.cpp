/*
 * Runs the viewer's main window, its dialogs and its message loop around one shared state, the
 * global viewer. A command that reads or writes a file does no file work itself: it stores a
 * request in viewer.paintAction and invalidates the window, and paint() carries the request out
 * during the next WM_PAINT. A successful read hands its picture to replacePicture, and later
 * paints replay that metafile or, for a whole drawing, show images from viewer.wholeView. Zoom,
 * shift and proportions live in viewer too, so painting, the pointer read-out and the clipboard
 * copy work from the same view.
 */
#include "drawpane/viewer.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "drawpane/dwg_whole.h"
#include "drawpane/dxf_reader.h"
#include "platform/files/file_error.h"
#include "platform/win/file.h"
#include "platform/win/raster.h"

namespace drawpane {

using namespace win;

ViewerState viewer;
// A pointer, not a direct call, so that another reader can be put in its place; paintReadingDxf
// calls through it for any nonempty path.
DxfReader dxfReader = readDrawingFile;

namespace {

// Longest text fileDialog accepts from its name field. It equals kPatternPathChars, so the
// directory part of an accepted text fits viewer.patternPath without a further check.
constexpr int kNameChars = 127;
constexpr int kLineChars = 300;
constexpr char kTitle[] = "Windows DXF Viewer";
constexpr char kKeys[] = "drawpaneKeys";
enum : int {
    statusName = 0,
    statusCounts = 1,
    statusPointer = 2,
    statusCut = 3
};

// The recorded picture, or an empty one standing in before any Read command.
struct PictureForExport {
    // Borrowed from the viewer when owned is false, created here when it is true. The destructor
    // deletes just the created one, so the viewer's picture outlives an export.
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

// Takes ownership of the metafile handle and deletes the one held before. The whole picture is
// replaced in the same step, by null when none is passed, so the two members describe the same
// file and loading a metafile drops an earlier whole drawing. An existing wholeView is told at
// once; one created later gets the picture in paintWhole.
void replacePicture(HMETAFILE picture, std::shared_ptr<const WholePicture> whole = nullptr) {
    if (viewer.currentPicture) DeleteMetaFile(viewer.currentPicture);
    viewer.currentPicture = picture;
    viewer.wholePicture = std::move(whole);
    if (viewer.wholeView) viewer.wholeView->setPicture(viewer.wholePicture);
}

RECT clientOf(HWND hwnd) {
    RECT rc;
    GetClientRect(hwnd, &rc);
    return rc;
}

void mapToClient(HWND hwnd, HDC dc) {
    const RECT rc = clientOf(hwnd);
    setUpViewMapping(dc, rc.right, rc.bottom);
}

const char* baseName(const char* path) {
    const char* slash = std::strrchr(path, '/');
    return slash ? slash + 1 : path;
}

void setStatus(int part, const char* text) {
    if (viewer.statusBar) SendMessage(viewer.statusBar, SB_SETTEXT, static_cast<WPARAM>(part), reinterpret_cast<LPARAM>(text));
}

// The title and the status bar name the file shown.
void showFile(HWND hwnd, const char* path, const char* counts) {
    // Room for the title (18 characters), " - ", a name of up to 255 characters and the
    // terminator: 277 bytes of the 278 here.
    char title[kPathChars + sizeof kTitle + 4];
    std::snprintf(title, sizeof title, "%s - %s", kTitle, baseName(path));
    SetWindowText(hwnd, title);
    setStatus(statusName, baseName(path));
    setStatus(statusCounts, counts);
    setStatus(statusPointer, "");
}

// View lists the layouts of a drawing that has more than its model space, the one shown checked.
void showLayouts(HWND hwnd, const DxfReading& reading) {
    const HMENU menu = GetMenu(hwnd);
    // The old entries go before the early return below, so a file with fewer than two layouts
    // leaves none of the previous file's entries in the menu.
    RemoveMenuItems(menu, cmdLayoutFirst, cmdLayoutLast);
    viewer.layouts = reading.layouts;
    // The first id of the range goes to the entry without text, which leaves 183 - 120 = 63 ids
    // for layouts; layouts beyond that are dropped so that no id runs past cmdLayoutLast.
    if (viewer.layouts.size() > static_cast<std::size_t>(cmdLayoutLast - cmdLayoutFirst))
        viewer.layouts.resize(static_cast<std::size_t>(cmdLayoutLast - cmdLayoutFirst));
    if (viewer.layouts.size() < 2) return;
    AppendMenuItem(menu, "&View", cmdLayoutFirst, nullptr);
    for (std::size_t i = 0; i < viewer.layouts.size(); ++i) {
        // Layout 0 gets id 121, layout 1 gets 122 and so on; viewCommand subtracts the same offset
        // to find the name again.
        const UINT id = cmdLayoutFirst + 1 + static_cast<UINT>(i);
        AppendMenuItem(menu, "&View", id, viewer.layouts[i].c_str());
        CheckMenuItem(menu, id, viewer.layouts[i] == reading.shown ? MF_CHECKED : MF_UNCHECKED);
    }
}

// "12 drawn, 3 skipped: 2 REGION, 1 3DSOLID", and what was wrong with the file.
void showCounts(HWND hwnd, const char* path, const DxfReading& reading) {
    char counts[320];
    if (reading.drawn > 0)
        std::snprintf(counts, sizeof counts, "%ld drawn, %ld skipped", reading.drawn, reading.skipped);
    else if (viewer.wholeDrawing)
        std::snprintf(counts, sizeof counts, "nothing to draw, %ld skipped", reading.skipped);
    else
        std::snprintf(counts, sizeof counts, "no lines or polylines, %ld skipped", reading.skipped);
    std::string text = counts;
    if (!reading.skippedKinds.empty()) text += ": " + kindCountsText(reading.skippedKinds);
    if (reading.drawn == 0 && !viewer.wholeDrawing) text += " (View > Whole drawing)";
    const std::string faults = readingFaults(reading);
    if (!faults.empty()) text += "; " + faults;
    if (!reading.cut.empty()) text += "; " + reading.cut;
    showFile(hwnd, path, text.c_str());
}

// ---- the whole drawing from its items ----

// The view of the whole drawing the window shows now, in device pixels: fitted to the client
// area (in proportion unless switched off), zoomed and moved as the user did.
WholeMapping wholeMapping(HWND hwnd) {
    // Needs viewer.wholePicture to be set, since its extents are read without a test; callers
    // check it first. The fitted origin is scaled by the zoom and then shifted, as
    // setUpViewMapping does, so both kinds of picture zoom and pan alike: with ox 100, zoom 2 and
    // shiftX 10 the origin lands at 210.
    const RECT rc = clientOf(hwnd);
    const WholeMapping base = fitWhole(viewer.wholePicture->extents, rc.right, rc.bottom, viewer.wholeProportions);
    return WholeMapping{base.sx * viewer.zoom, base.sy * viewer.zoom, viewer.shiftX + viewer.zoom * base.ox,
                        viewer.shiftY + viewer.zoom * base.oy};
}

Ground ground() { return viewer.lightGround ? Ground::light : Ground::dark; }
// Qt and GDI pack the red, green and blue bytes in opposite orders, so the colour is taken apart
// and rebuilt instead of cast.
COLORREF groundRgb() {
    const QRgb g = groundColor(ground());
    return RGB(qRed(g), qGreen(g), qBlue(g));
}

// The sharp picture of the view when it is drawn; until then, at once, the last one drawn
// scaled and moved to where the view puts it, and the view asked of the drawing thread.
void paintWhole(HWND hwnd) {
    // Created at the first paint that needs it. The callback does no drawing: it posts a message,
    // so the repaint happens on the window's own thread.
    if (!viewer.wholeView)
        viewer.wholeView = std::make_unique<WholeView>([hwnd] { PostMessage(hwnd, kWholePictureReady, 0, 0); });
    // replacePicture could not reach a view that did not exist yet, so the picture is handed over
    // here as well.
    viewer.wholeView->setPictureOnce(viewer.wholePicture);
    PAINTSTRUCT ps;
    const HDC dc = BeginPaint(hwnd, &ps);
    // Client coordinates times this ratio give the pixels of the device. The view is requested in
    // those pixels to stay sharp, and the target rectangle is divided by the ratio again to return
    // to client coordinates.
    const double ratio = pixelRatio(dc);
    const RECT rc = clientOf(hwnd);
    const WholeMapping m = wholeMapping(hwnd);
    WholeView::View wanted{WholeMapping{m.sx * ratio, m.sy * ratio, m.ox * ratio, m.oy * ratio},
                           static_cast<int>(std::lround(rc.right * ratio)), static_cast<int>(std::lround(rc.bottom * ratio)),
                           ground()};
    QImage image;
    WholeView::View shows;
    std::string cut;
    viewer.wholeView->latest(wanted, image, shows, cut);
    QRectF target;
    if (!image.isNull()) {
        // The image at hand may belong to an earlier view. A point at x in it belongs at wanted.ox
        // + fx * (x - shows.ox) now. With ratio 1, an image drawn at scale 2 and origin 100,
        // wanted at scale 3 and origin 50, gives fx = 1.5 and a left edge at 50 - 150 = -100. When
        // the image already matches the wanted mapping, the factors are 1 and the offsets 0.
        const double fx = wanted.mapping.sx / shows.mapping.sx, fy = wanted.mapping.sy / shows.mapping.sy;
        target = QRectF((wanted.mapping.ox - fx * shows.mapping.ox) / ratio, (wanted.mapping.oy - fy * shows.mapping.oy) / ratio,
                        fx * shows.width / ratio, fy * shows.height / ratio);
    }
    showImage(dc, image, target, groundRgb());
    EndPaint(hwnd, &ps);
    // Set at each paint of the whole drawing, so an empty text clears the note of an earlier view.
    setStatus(statusCut, cut.c_str());
}

void paintReplaying(HWND hwnd) {
    // Both tests are needed: the whole-drawing choice stays on while a metafile is shown, and a
    // metafile has no whole picture, so it falls through to the replay.
    if (viewer.wholeDrawing && viewer.wholePicture) {
        paintWhole(hwnd);
        return;
    }
    PAINTSTRUCT ps;
    const HDC dc = BeginPaint(hwnd, &ps);
    mapToClient(hwnd, dc);
    if (viewer.currentPicture) PlayMetaFile(dc, viewer.currentPicture);
    EndPaint(hwnd, &ps);
}

// A Read that failed: one box naming the file and the cause; the window keeps the picture it
// had (the next paint replays it).
void readFailed(HWND hwnd, const char* path, int result, int cause, const std::string& refusal = "") {
    char text[kPathChars + 320];
    // Three shapes of message: the file name followed by the reason, the reader's own refusal as
    // the complete text, or "Cannot read" or "Cannot open" with the cause.
    if (result == dxfNotDxf || result == dxfBinaryDxf) std::snprintf(text, sizeof text, "%s %s", path, readingFailure(result, cause));
    else if (result == dxfNotDrawing) std::snprintf(text, sizeof text, "%s", refusal.c_str());
    else std::snprintf(text, sizeof text, "Cannot %s \"%s\": %s.", result == dxfReadFailed ? "read" : "open", path,
                       readingFailure(result, cause));
    // A reading may already have validated the window through BeginPaint and EndPaint.
    // Invalidating again lets the repaint cover the whole client area, and repainting before the
    // modal box opens puts the old picture back behind it.
    InvalidateRect(hwnd, nullptr, 1);
    paintReplaying(hwnd);
    MessageBox(hwnd, text, kTitle, MB_OK | MB_ICONSTOP);
}

void paintReadingDxf(HWND hwnd) {
    char path[kPathChars + 1];
    // Both buffers hold kPathChars + 1 bytes, so the copy fits.
    std::strcpy(path, viewer.dxfPath);
    // Only regular files are read (a FIFO would not end).
    if (const int cause = path[0] ? inputCause(path) : 0) {
        readFailed(hwnd, path, dxfNotOpened, cause);
        return;
    }
    // The reader receives two targets, the window's DC and a metafile in memory that records the
    // picture for later paints. On each way out below, the recording is closed and then either
    // kept by replacePicture or deleted.
    viewer.metafileDC = CreateMetaFile(nullptr);
    PAINTSTRUCT ps;
    viewer.paintDC = BeginPaint(hwnd, &ps);
    mapToClient(hwnd, viewer.paintDC);
    const HPEN pen = CreatePen(PS_SOLID, 1, RGB(0, 0, 0));
    SelectObject(viewer.paintDC, pen);
    DxfReading reading;
    reading.whole = viewer.wholeDrawing;
    // A layout name belongs to the file it was chosen in. Reading the same path again, as after a
    // layout command, keeps the name; a different path starts with an empty one.
    if (viewer.layoutFile != path) viewer.layout.clear();  // another file: its model space first
    viewer.layoutFile = path;
    reading.layout = viewer.layout;
    reading.pictureOnly = viewer.wholeDrawing;  // drawn from its items once read
    // Nothing chosen yet: the empty picture, as before any file.
    const int result = path[0] ? dxfReader(path, viewer.paintDC, viewer.metafileDC, reading)
                               : readDxfFile(path, viewer.paintDC, viewer.metafileDC);
    EndPaint(hwnd, &ps);
    viewer.paintDC = nullptr;
    // Closed even after a failed reading, because closing is what turns the recording DC into a
    // handle that can be deleted.
    const HMETAFILE picture = CloseMetaFile(viewer.metafileDC);
    viewer.metafileDC = nullptr;
    // Deleted after EndPaint has given the DC back, since GDI does not allow a pen to be deleted
    // while it is selected into a DC.
    DeleteObject(pen);
    // On failure the viewer's picture, layouts and showsDxf are left as they were, so the window
    // still matches the earlier file.
    if (result != dxfRead) {
        DeleteMetaFile(picture);
        readFailed(hwnd, path, result, reading.cause, reading.refusal);
        return;
    }
    replacePicture(picture, reading.picture);
    viewer.showsDxf = true;
    showLayouts(hwnd, reading);
    if (path[0]) showCounts(hwnd, path, reading);
    // A whole drawing was read for its items, so a further paint is requested to show it. paint()
    // has already set the action back to paintReplay, which leads that paint to paintWhole instead
    // of reading again.
    if (viewer.wholePicture) InvalidateRect(hwnd, nullptr, 0);
}

void paintLoadingMetafile(HWND hwnd) {
    // The check comes first so that GetMetaFile is not tried on something that is no regular file;
    // its own error is fetched directly after it fails, before another call can change it.
    int cause = inputCause(viewer.wmfPath);
    HMETAFILE picture = nullptr;
    if (cause == 0 && !(picture = GetMetaFile(viewer.wmfPath))) cause = GetLastError();
    if (!picture && viewer.wmfPath[0]) {
        // dxfRead stands for a metafile here and makes readFailed say "Cannot open".
        readFailed(hwnd, viewer.wmfPath, dxfRead, cause);
        return;
    }
    // Nothing chosen yet: no picture, a white window.
    replacePicture(picture);
    viewer.showsDxf = false;
    if (picture) showFile(hwnd, viewer.wmfPath, "Windows metafile");
    paintReplaying(hwnd);
}

void writeMetafile(HWND hwnd) {
    const PictureForExport p(viewer.currentPicture);
    if (const HMETAFILE written = CopyMetaFile(p.picture, viewer.metafileName)) {
        // Deleting the handle of a metafile copied to disk frees the handle and leaves the file in
        // place.
        DeleteMetaFile(written);
        return;
    }
    char text[kPathChars + 128];
    std::snprintf(text, sizeof text, "Cannot write \"%s\": %s.", viewer.metafileName,
                  dos::fileErrorText(GetLastError()));
    MessageBox(hwnd, text, "Draw to Metafile", MB_OK | MB_ICONSTOP);
}

void paint(HWND hwnd) {
    // Before any Read command the window stays white; a Write asked for still writes (an
    // empty metafile).
    if (!viewer.pictureLoaded && viewer.paintAction != paintWriteMetafile) {
        PAINTSTRUCT ps;
        // The empty pair validates the window. Without it Windows would go on sending WM_PAINT for
        // the same area.
        BeginPaint(hwnd, &ps);
        EndPaint(hwnd, &ps);
        return;
    }
    // The request is taken out before it is carried out, so one command leads to one reading or
    // writing and the paints after it replay.
    const std::uint16_t action = viewer.paintAction;
    viewer.paintAction = paintReplay;  // also for the paints while a message box is open
    switch (action) {
        case paintReadDxf: paintReadingDxf(hwnd); break;
        case paintReplay:
        case paintAfterClipboard: paintReplaying(hwnd); break;
        case paintWriteMetafile: writeMetafile(hwnd); break;  // not validated: a replay follows
        case paintLoadMetafile: paintLoadingMetafile(hwnd); break;
        default: break;
    }
}

// The metafile picture and the same picture as a bitmap of the client area's size.
void copyToClipboard(HWND hwnd) {
    const PictureForExport p(viewer.currentPicture);
    RECT rc;
    GetClientRect(hwnd, &rc);
    // Clipboard data must be in movable global memory, which GHND provides, zero-filled.
    const HGLOBAL block = GlobalAlloc(GHND, sizeof(METAFILEPICT));
    auto* pict = static_cast<METAFILEPICT*>(GlobalLock(block));
    pict->mm = MM_ANISOTROPIC;
    pict->xExt = rc.right;
    pict->yExt = rc.bottom;
    // A copy, because the clipboard takes over what it is given and deletes it later, while the
    // viewer goes on using its own picture.
    pict->hMF = CopyMetaFile(p.picture, nullptr);
    GlobalUnlock(block);

    const HBITMAP bitmap = CreateCompatibleBitmap(nullptr, rc.right, rc.bottom);
    if (bitmap) {
        // The picture as the window shows it.
        const HDC dc = CreateCompatibleDC(nullptr);
        SelectObject(dc, bitmap);
        if (viewer.wholeDrawing && viewer.wholePicture) {
            // The whole drawing from its items, drawn now.
            QImage shown(rc.right, rc.bottom, QImage::Format_RGB32);
            renderWhole(*viewer.wholePicture, shown, wholeMapping(hwnd), ground());
            showImage(dc, shown, QRectF(0, 0, rc.right, rc.bottom), groundRgb());
        } else {
            setUpViewMapping(dc, rc.right, rc.bottom);
            PlayMetaFile(dc, p.picture);
        }
        // The DC goes first: a bitmap must not be selected into a DC when it is handed to the
        // clipboard.
        DeleteDC(dc);
    }
    if (!OpenClipboard(hwnd)) {
        DeleteMetaFile(pict->hMF);
        GlobalFree(block);
        DeleteObject(bitmap);
        return;
    }
    // Frees the earlier contents and makes this window the clipboard's owner. After each
    // SetClipboardData below the system owns the handle, so nothing is freed on this path.
    EmptyClipboard();
    SetClipboardData(CF_METAFILEPICT, block);
    if (bitmap) SetClipboardData(CF_BITMAP, bitmap);
    CloseClipboard();
}

// The whole picture again, undistorted or stretched as chosen.
void fitView() {
    viewer.zoom = 1;
    viewer.shiftX = viewer.shiftY = 0;
}

// The next paint reads the file chosen last, on a cleared window, seen whole.
void readChosen(HWND hwnd, std::uint16_t action) {
    fitView();
    InvalidateRect(hwnd, nullptr, 1);
    // Opens the gate in paint(), which otherwise leaves the window white. It stays open even if
    // the reading fails.
    viewer.pictureLoaded = true;
    viewer.paintAction = action;
}

// Read DXF and Read Metafile: whether the dialog ended with Open or Cancel.
void readCommand(HWND hwnd, const char* dialog, DLGPROC proc, std::uint16_t action) {
    // The dialog's result is not used. After Cancel the stored path is unchanged, so the file
    // chosen earlier is read again.
    runDialog(hwnd, dialog, proc);
    readChosen(hwnd, action);
}

// Shows a file named from outside (the command line, a drop): a metafile or a DXF file, told
// apart by its first bytes. 0 when the name is too long to keep.
int openNamed(HWND hwnd, const char* path) {
    // Exactly 255 characters still fit, as the path fields have one byte more for the terminator.
    if (std::strlen(path) > kPathChars) return 0;
    const bool metafile = looksLikeMetafile(path);
    std::snprintf(metafile ? viewer.wmfPath : viewer.dxfPath, kPathChars + 1, "%s", path);
    readChosen(hwnd, metafile ? paintLoadMetafile : paintReadDxf);
    return 1;
}

void dropFiles(HWND hwnd, HDROP drop) {
    // Much larger than the path fields, so that a name too long for them arrives long enough for
    // openNamed to refuse it instead of being cut to one that seems to fit.
    char path[4096];
    // The index 0xFFFFFFFF asks for the number of files. Of several dropped together, the first is
    // shown.
    if (DragQueryFile(drop, 0xFFFFFFFF, nullptr, 0) > 0) {
        DragQueryFile(drop, 0, path, sizeof path);
        if (!openNamed(hwnd, path)) MessageBox(hwnd, "The path of the file has more than 255 characters.", kTitle, MB_OK | MB_ICONSTOP);
    }
    // Frees the memory of the drop, whether or not the file was accepted.
    DragFinish(drop);
}

void showViewChecks(HWND hwnd) {
    const HMENU menu = GetMenu(hwnd);
    CheckMenuItem(menu, cmdLinesAndPolylines, viewer.wholeDrawing ? MF_UNCHECKED : MF_CHECKED);
    CheckMenuItem(menu, cmdWholeDrawing, viewer.wholeDrawing ? MF_CHECKED : MF_UNCHECKED);
    // Each way of reading has its own proportions flag, so the check mark must follow the one in
    // use and change along with it.
    const bool kept = viewer.wholeDrawing ? viewer.wholeProportions : viewer.keepProportions;
    CheckMenuItem(menu, cmdKeepProportions, kept ? MF_CHECKED : MF_UNCHECKED);
    CheckMenuItem(menu, cmdLightBackground, viewer.lightGround ? MF_CHECKED : MF_UNCHECKED);
}

// The redraw after a change of view: from the recorded picture, never the file again.
void redrawView(HWND hwnd) { InvalidateRect(hwnd, nullptr, 1); }

void chooseReading(HWND hwnd, bool whole) {
    const bool changed = viewer.wholeDrawing != whole;
    viewer.wholeDrawing = whole;
    showViewChecks(hwnd);
    // The DXF file shown is read again the other way; the view stays.
    if (changed && viewer.pictureLoaded && viewer.showsDxf) {
        InvalidateRect(hwnd, nullptr, 1);
        viewer.paintAction = paintReadDxf;
    }
}

void zoomAtCentre(HWND hwnd, double factor) {
    const RECT rc = clientOf(hwnd);
    zoomAbout(factor, POINT{rc.right / 2, rc.bottom / 2});
    redrawView(hwnd);
}

void viewCommand(HWND hwnd, int id) {
    switch (id) {
        case cmdLinesAndPolylines: chooseReading(hwnd, false); break;
        case cmdWholeDrawing: chooseReading(hwnd, true); break;
        // Flips the flag of the current way of reading and leaves the other as the user set it.
        case cmdKeepProportions:
            (viewer.wholeDrawing ? viewer.wholeProportions : viewer.keepProportions) ^= true;
            showViewChecks(hwnd);
            redrawView(hwnd);
            break;
        case cmdLightBackground:
            viewer.lightGround = !viewer.lightGround;
            showViewChecks(hwnd);
            redrawView(hwnd);
            break;
        case cmdFit:
            fitView();
            redrawView(hwnd);
            break;
        case cmdZoomIn: zoomAtCentre(hwnd, kZoomStep); break;
        case cmdZoomOut: zoomAtCentre(hwnd, 1 / kZoomStep); break;
        default:
            // A layout: the file read again showing it.
            if (id > cmdLayoutFirst && id <= cmdLayoutLast && static_cast<std::size_t>(id - cmdLayoutFirst) <= viewer.layouts.size() &&
                viewer.pictureLoaded && viewer.showsDxf) {
                // Id 121 gives index 0. The id cmdLayoutFirst itself is excluded by the test
                // above, as it names no layout. layoutFile still holds the path shown, so
                // paintReadingDxf does not clear this choice.
                viewer.layout = viewer.layouts[static_cast<std::size_t>(id - cmdLayoutFirst - 1)];
                viewer.paintAction = paintReadDxf;
                InvalidateRect(hwnd, nullptr, 1);
            }
            break;
    }
}

// The drawing coordinates under the pointer (logical ones for a metafile) in the status bar.
void showPointer(HWND hwnd, POINT at) {
    if (!viewer.currentPicture) return;
    const RECT rc = clientOf(hwnd);
    double lx = 0, ly = 0;
    viewToLogical(at, rc.right, rc.bottom, lx, ly);
    char text[96];
    if (viewer.wholeDrawing && viewer.wholePicture) {
        // Undoes the mapping: x is (px - ox) / sx, while y is subtracted the other way round
        // because drawing y grows upwards and window y downwards. With ox 100 and sx 2, pixel 300
        // reads x 100.
        const WholeMapping m = wholeMapping(hwnd);
        std::snprintf(text, sizeof text, "x %.4g  y %.4g", (at.x - m.ox) / m.sx, (m.oy - at.y) / m.sy);
    } else if (viewer.showsDxf) {
        // The logical position becomes a fraction of the extents, with y turned over. For extents
        // from 0 to 200 both ways, a point halfway across and a quarter of the way down reads x
        // 100, y 150.
        const double x = extents.extMinX + lx / kLogicalSize * (extents.extMaxX - extents.extMinX);
        const double y = extents.extMinY + (kLogicalSize - ly) / kLogicalSize * (extents.extMaxY - extents.extMinY);
        std::snprintf(text, sizeof text, "x %.4g  y %.4g", x, y);
    } else {
        std::snprintf(text, sizeof text, "x %.0f  y %.0f (logical)", lx, ly);
    }
    setStatus(statusPointer, text);
}

// Wheel: zoom about the pointer; left or middle drag: pan.
void mouse(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    const POINT at{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
    switch (message) {
        case WM_MOUSEWHEEL:
            // The exponent is the number of notches: one notch forward zooms by 1.25, one back by
            // 0.8, and half a notch by about 1.118, so fine wheel steps add up to the same zoom.
            zoomAbout(std::pow(kZoomStep, static_cast<double>(GET_WHEEL_DELTA_WPARAM(wParam)) / WHEEL_DELTA), at);
            redrawView(hwnd);
            break;
        case WM_LBUTTONDOWN:
        case WM_MBUTTONDOWN:
            viewer.panning = true;
            viewer.panFrom = at;
            break;
        case WM_LBUTTONUP:
        // With both buttons down, releasing one lets the pan go on; wParam tells which are still
        // held.
        case WM_MBUTTONUP: viewer.panning = (wParam & (MK_LBUTTON | MK_MBUTTON)) != 0; break;
        case WM_MOUSEMOVE:
            // The held buttons are tested as well as the flag, so a release outside the window,
            // which sends no message here, does not leave the picture following the pointer.
            if (viewer.panning && (wParam & (MK_LBUTTON | MK_MBUTTON))) {
                viewer.shiftX += at.x - viewer.panFrom.x;
                viewer.shiftY += at.y - viewer.panFrom.y;
                // The start moves along, so each message adds just the distance since the previous
                // one.
                viewer.panFrom = at;
                redrawView(hwnd);
            }
            showPointer(hwnd, at);
            break;
        default: break;
    }
}

void create(HWND hwnd) {
    viewer.statusBar = CreateStatusWindow(0, "", hwnd, kIdStatusBar);
    UseAccelerators(hwnd, LoadAccelerators(viewer.instance, kKeys));
    DragAcceptFiles(hwnd, 1);
    showViewChecks(hwnd);
}

void command(HWND hwnd, int id) {
    switch (id) {
        case cmdAbout: runDialog(hwnd, "AboutBox", ABOUT); break;
        case cmdReadDxf: readCommand(hwnd, "FILEDIALOG", FILEDIALOGPROC, paintReadDxf); break;
        case cmdExit: DestroyWindow(hwnd); break;
        case cmdRedraw:
            // InvalidateRect merely marks the area. The WM_PAINT comes later from the message
            // loop, so the action set after it is still in time.
            InvalidateRect(hwnd, nullptr, 0);
            viewer.paintAction = paintReplay;
            break;
        case cmdDrawToMetafile:
            // MFNAMEPROC ends with 1 for Write and 0 for Cancel; a cancelled dialog leaves the
            // pending action alone.
            if (runDialog(hwnd, "MFNAME", MFNAMEPROC) == 1) {
                viewer.paintAction = paintWriteMetafile;
                InvalidateRect(hwnd, nullptr, 0);
            }
            break;
        case cmdDrawToClipboard:
            // Copied at once, not in a paint; the paint requested afterwards replays the picture.
            copyToClipboard(hwnd);
            viewer.paintAction = paintAfterClipboard;
            InvalidateRect(hwnd, nullptr, 0);
            break;
        case cmdReadMetafile: readCommand(hwnd, "MFDIALOG", MFPROC, paintLoadMetafile); break;
        default: viewCommand(hwnd, id); break;
    }
}

// With a null caption, MessageBox uses its default title, "Error".
void refuse(HWND dialog, const char* text) { MessageBox(dialog, text, nullptr, MB_OK | MB_ICONSTOP); }

// The DXF and the metafile dialog: initialPattern lists at opening, pattern is what the dialog
// appends to a chosen directory, result receives the chosen file.
BOOL fileDialog(HWND dialog, UINT message, WPARAM wParam, const char* initialPattern, char* pattern, char* result) {
    char listing[kLineChars];
    char text[kLineChars];
    switch (message) {
        case WM_INITDIALOG:
            // Copied because DlgDirList may change the string it is given.
            std::strcpy(listing, initialPattern);
            DlgDirList(dialog, listing, idFileList, idPathEdit, DDL_DRIVES | DDL_DIRECTORY);
            SetDlgItemText(dialog, idNameEdit, initialPattern);
            SetFocus(GetDlgItem(dialog, idNameEdit));
            // Returning 0 tells the dialog manager that the focus has been set here; otherwise it
            // would move it to its default control.
            return 0;
        case WM_COMMAND: break;
        default: return 0;
    }
    const int id = LOWORD(wParam);
    if (id == idFileList && HIWORD(wParam) == LBN_SELCHANGE) {
        // DlgDirSelect returns nonzero for a directory or drive. With the pattern added, the name
        // holds a wildcard, so Open then lists that directory instead of opening it.
        if (DlgDirSelect(dialog, text, idFileList)) std::strcat(text, pattern);
        SetDlgItemText(dialog, idNameEdit, text);
        SendDlgItemMessage(dialog, idNameEdit, EM_SETSEL, 0, -1);
        return 1;
    }
    if (id == idCancel || id == IDCANCEL) {  // the button, Escape or the close box
        EndDialog(dialog, 0);
        return 1;
    }
    // Other notices of the list count as handled; those of other controls do not.
    if (!(id == idOpen || (id == idFileList && HIWORD(wParam) == LBN_DBLCLK))) return id == idFileList;

    // Tested before the text is fetched, because GetDlgItemText would cut a longer name without
    // saying so.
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
        // The pattern fields hold 13 characters and a terminator; this test is what makes the
        // strcpy below fit.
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
    // An absolute path (also from the home folder, ~/) is taken as it stands; any other name
    // is in the folder shown.
    char path[kLineChars] = "";
    const char* name = text;
    // "~/a.dxf" becomes the home folder plus "a.dxf", and a lone "~" the home folder itself. A
    // name such as "~old" does not match and is looked up in the folder shown.
    if (text[0] == '~' && (text[1] == '/' || text[1] == '\0')) {
        const char* home = std::getenv("HOME");
        std::snprintf(path, sizeof path, "%s", home ? home : "");
        name = text[1] ? text + 2 : "";
    } else if (text[0] != '/') {
        GetDlgItemText(dialog, idPathEdit, path, kPathChars + 1);
    }
    // A slash is added only where one is missing: "/home" and "a.dxf" need it, "/" and "a.dxf" do
    // not, nor does an absolute name, whose path is empty.
    const char* separator = path[0] && path[std::strlen(path) - 1] != '/' ? "/" : "";
    // Tested before result is touched, so a refusal keeps the earlier choice. A home path cut at
    // 299 characters by the buffer is still over the limit and is refused here too.
    if (std::strlen(path) + std::strlen(separator) + std::strlen(name) > kPathChars) {
        refuse(dialog, "The path of the file has more than 255 characters.");
        return 1;
    }
    std::strcat(std::strcat(std::strcpy(result, path), separator), name);  // fits: checked above
    EndDialog(dialog, 0);
    return 1;
}

}  // namespace

void setUpMapping(HDC dc, int width, int height) {
    // The mode must come first: GDI ignores the extents in the fixed mapping modes.
    SetMapMode(dc, MM_ANISOTROPIC);
    SetViewportExt(dc, width, height);
    SetWindowExt(dc, kLogicalSize, kLogicalSize);
}

namespace {

// Where the logical square lies at zoom 1: the whole area, or its middle square.
struct Frame {
    double left, top, width, height;
};
Frame baseFrame(int width, int height) {
    if (!viewer.keepProportions) return {0, 0, static_cast<double>(width), static_cast<double>(height)};
    // An 800 x 600 area gives a side of 600 with left 100 and top 0.
    const double side = std::min(width, height);
    return {(width - side) / 2, (height - side) / 2, side, side};
}

// Clamped first, so that large zooms and shifts stay within the range of int.
int rounded(double v) { return static_cast<int>(std::lround(std::clamp(v, -1e9, 1e9))); }

}  // namespace

void setUpViewMapping(HDC dc, int width, int height) {
    setUpMapping(dc, width, height);
    // The plain view keeps setUpMapping's result and sets no viewport origin.
    if (viewer.zoom == 1 && viewer.shiftX == 0 && viewer.shiftY == 0 && !viewer.keepProportions) return;
    const Frame f = baseFrame(width, height);
    // An extent of at least 1 keeps the mapping valid when the area has no width or height. For
    // 800 x 600 with kept proportions, zoom 2 and no shift, the extent is 1200 x 1200 and the
    // origin (200, 0).
    SetViewportExt(dc, std::max(1, rounded(f.width * viewer.zoom)), std::max(1, rounded(f.height * viewer.zoom)));
    SetViewportOrg(dc, rounded(viewer.shiftX + f.left * viewer.zoom), rounded(viewer.shiftY + f.top * viewer.zoom));
}

void zoomAbout(double factor, POINT at) {
    const double zoom = std::clamp(viewer.zoom * factor, kMinZoom, kMaxZoom);
    // The factor left after clamping. Using it for the shift keeps the picture still once a limit
    // is reached, where it is 1. From zoom 1 and no shift, zooming by 1.25 at x 100 gives shiftX =
    // 100 - 125 = -25, and the point is again at -25 + 1.25 * 100 = 100.
    const double applied = zoom / viewer.zoom;
    viewer.shiftX = at.x - applied * (at.x - viewer.shiftX);
    viewer.shiftY = at.y - applied * (at.y - viewer.shiftY);
    viewer.zoom = zoom;
}

// The inverse of setUpViewMapping: remove the shift, the zoom and the frame's offset, then scale
// to the logical square. In the 800 x 600 example at zoom 2, x 800 gives 400 - 100 = 300 of 600,
// half of kLogicalSize. The lower bound of 1 avoids dividing by zero in an empty window.
void viewToLogical(POINT at, int width, int height, double& logicalX, double& logicalY) {
    const Frame f = baseFrame(width, height);
    logicalX = ((at.x - viewer.shiftX) / viewer.zoom - f.left) * kLogicalSize / std::max(1.0, f.width);
    logicalY = ((at.y - viewer.shiftY) / viewer.zoom - f.top) * kLogicalSize / std::max(1.0, f.height);
}

LRESULT DRAWPANEWNDPROC(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    viewer.mainWindow = hwnd;
    switch (message) {
        case WM_CREATE: create(hwnd); return 0;
        case WM_DESTROY:
            // The view goes before the picture, so replacePicture finds no view to pass the null
            // picture to. Clearing statusBar then makes any later setStatus do nothing.
            viewer.wholeView.reset();
            replacePicture(nullptr);
            viewer.statusBar = nullptr;
            PostQuitMessage(0);
            return 0;
        case WM_PAINT: paint(hwnd); return 0;
        // Repainted without erasing, so the new image replaces the scaled one without a flash of
        // the background.
        case kWholePictureReady: InvalidateRect(hwnd, nullptr, 0); return 0;
        case WM_COMMAND: command(hwnd, LOWORD(wParam)); return 0;
        case WM_MOUSEMOVE:
        case WM_LBUTTONDOWN:
        case WM_LBUTTONUP:
        case WM_MBUTTONDOWN:
        case WM_MBUTTONUP:
        case WM_MOUSEWHEEL: mouse(hwnd, message, wParam, lParam); return 0;
        case WM_DROPFILES: dropFiles(hwnd, reinterpret_cast<HDROP>(wParam)); return 0;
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
    return fileDialog(dialog, message, wParam, kDrawingPattern, viewer.dxfPattern, viewer.dxfPath);
}

BOOL MFPROC(HWND dialog, UINT message, WPARAM wParam, LPARAM) {
    return fileDialog(dialog, message, wParam, "*.wmf", viewer.wmfPattern, viewer.wmfPath);
}

BOOL MFNAMEPROC(HWND dialog, UINT message, WPARAM wParam, LPARAM) {
    if (message == WM_INITDIALOG) {
        // The name field has the focus, its text selected: typing replaces it.
        SetDlgItemText(dialog, idMetafileName, viewer.metafileName);
        SetFocus(GetDlgItem(dialog, idMetafileName));
        SendDlgItemMessage(dialog, idMetafileName, EM_SETSEL, 0, -1);
        return 0;
    }
    if (message != WM_COMMAND) return 0;
    if (LOWORD(wParam) == idWrite) {
        // Checked before fetching, so metafileName is not overwritten by a shortened name.
        if (GetWindowTextLength(GetDlgItem(dialog, idMetafileName)) > kPathChars) {
            refuse(dialog, "The metafile name has more than 255 characters.");
            return 1;
        }
        GetDlgItemText(dialog, idMetafileName, viewer.metafileName, kPathChars + 1);
        EndDialog(dialog, 1);
        return 1;
    }
    if (LOWORD(wParam) == idNameCancel || LOWORD(wParam) == IDCANCEL) {
        EndDialog(dialog, 0);
        return 1;
    }
    return 0;
}

int WinMain(HINSTANCE instance, HINSTANCE previous, const char* cmdLine, int cmdShow) {
    // The class is registered by the first instance; one given a previous instance relies on that
    // registration.
    if (!previous) {
        const WNDCLASS wc{0, DRAWPANEWNDPROC, 0, 0, instance, IDI_APPLICATION, IDC_ARROW, WHITE_BRUSH,
                          "drawpaneMenu", "drawpane"};
        if (!RegisterClass(&wc)) return 0;
    }
    // Must be set before CreateWindow, which sends WM_CREATE before it returns; create() loads the
    // accelerators from this instance.
    viewer.instance = instance;
    const HMENU menu = LoadMenu(instance, "drawpaneMenu");
    const HWND hwnd = CreateWindow("drawpane", kTitle, WS_OVERLAPPEDWINDOW, CW_USEDEFAULT, CW_USEDEFAULT,
                                   CW_USEDEFAULT, CW_USEDEFAULT, nullptr, menu, instance, nullptr);
    if (!hwnd) return 0;
    // Leaves the request in place before the window is first painted, so the file is read in that
    // first paint. A name too long to keep leaves the window empty.
    if (cmdLine && cmdLine[0]) openNamed(hwnd, cmdLine);
    ShowWindow(hwnd, cmdShow);
    UpdateWindow(hwnd);
    MSG msg;
    // GetMessage returns 0 for WM_QUIT, whose wParam is the value given to PostQuitMessage and
    // becomes the exit status.
    while (GetMessage(&msg, nullptr, 0, 0)) {
        TranslateMessage(&msg);
        DispatchMessage(&msg);
    }
    return static_cast<int>(msg.wParam);
}

}  // namespace drawpane
