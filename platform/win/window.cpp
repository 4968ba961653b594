/*
 * Windows, messages, dialogs, file lists and the clipboard are offered here on top of Qt widgets.
 * Mouse, wheel and drop events go straight to the window procedure, while menu commands and close
 * requests wait in a queue that GetMessage empties before it hands out paint messages and lets Qt
 * wait for events. A main window is painted into a backing image, which the widget just copies to
 * the screen. A dialog runs its own Qt loop inside DialogBox, and its controls answer through
 * controlMessage. The queue and window lists belong to the interface thread; PostMessage is the
 * way in from others.
 */
#include "platform/win/window.h"

#include <QApplication>
#include <QClipboard>
#include <QDialog>
#include <QElapsedTimer>
#include <QFile>
#include <QFontMetrics>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMainWindow>
#include <QMenuBar>
#include <QMessageBox>
#include <QMimeData>
#include <QPainter>
#include <QPushButton>
#include <QResizeEvent>
#include <QScreen>
#include <QStatusBar>
#include <QThread>
#include <QUrl>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <deque>
#include <dirent.h>
#include <memory>
#include <string>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "platform/dos/names.h"
#include "platform/files/files.h"
#include "platform/win/gdi_object.h"
#include "platform/win/metafile.h"
#include "platform/win/qt_window.h"
#include "platform/win/raster.h"

namespace win {

// Global memory is a plain zeroed vector. It is not resized after GlobalAlloc, so a pointer from
// GlobalLock holds until GlobalFree.
struct GlobalBlock {
    std::vector<unsigned char> bytes;
};

// The local file names of one drop, made in dropEvent and passed on with WM_DROPFILES; the
// receiver frees it with DragFinish.
struct DropList {
    std::vector<QByteArray> names;
};

namespace {

// nullptr when there is no application or one without widgets; callers then fail or do without a
// window.
QApplication* gui() { return qobject_cast<QApplication*>(QCoreApplication::instance()); }

std::vector<WNDCLASS> classes;
std::vector<Window*> topWindows;  // main windows, in creation order
// Dialogs now running, the innermost last.
std::vector<Window*> dialogStack;
// Messages waiting for GetMessage, in the order posted. There is no lock: other threads get here
// through PostMessage's queued call.
std::deque<MSG> posted;

// Names match without regard to ASCII case; a null name matches nothing, not even another null.
bool sameName(const char* a, const char* b) { return a && b && ::strcasecmp(a, b) == 0; }

// Copies bytes into out (max bytes with the zero), cut at a whole UTF-8 character.
int copyBytes(const QByteArray& bytes, char* out, int max) {
    if (!out || max <= 0) return 0;
    int n = static_cast<int>(std::min<qsizetype>(bytes.size(), max - 1));
    // If the first byte left out continues a character, the cut moves back to that character's
    // start. "aé" is 61 C3 A9: with max 3 two bytes would fit, but A9 is a continuation byte, so
    // just "a" is copied.
    if (n < bytes.size())
        while (n > 0 && (static_cast<unsigned char>(bytes[n]) & 0xC0) == 0x80) --n;
    std::memcpy(out, bytes.constData(), static_cast<std::size_t>(n));
    out[n] = '\0';
    return n;
}

WORD buttonsHeld(Qt::MouseButtons buttons) {
    WPARAM held = 0;
    if (buttons & Qt::LeftButton) held |= MK_LBUTTON;
    if (buttons & Qt::MiddleButton) held |= MK_MBUTTON;
    return static_cast<WORD>(held);
}

// 0 stands for a button without a message; mouse() drops it.
UINT buttonMessage(Qt::MouseButton button, bool down) {
    if (button == Qt::LeftButton) return down ? WM_LBUTTONDOWN : WM_LBUTTONUP;
    if (button == Qt::MiddleButton) return down ? WM_MBUTTONDOWN : WM_MBUTTONUP;
    return 0;
}

}  // namespace

// The symbols for control characters start at U+2400, so a tab (0x09) shows as U+2409; delete
// (0x7F) has its own at U+2421. The original bytes cannot be won back from the result, which is
// why edits and list entries keep them separately.
QString shownText(const QByteArray& bytes) {
    QString text = QString::fromUtf8(bytes);
    for (QChar& c : text) {
        if (c.unicode() < 0x20) c = QChar(0x2400 + c.unicode());
        else if (c.unicode() == 0x7F) c = QChar(0x2421);
    }
    return text;
}

// ---- the Qt widgets behind windows ----

class ClientArea : public QWidget {
public:
    // paintEvent covers the whole widget, so Qt need not clear it first. Tracking makes moves
    // arrive without a button held.
    explicit ClientArea(Window* w) : window_(w) {
        setAttribute(Qt::WA_OpaquePaintEvent);
        setMouseTracking(true);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        // White shows wherever the backing does not reach, as while a resize is held back.
        p.fillRect(rect(), Qt::white);
        if (!window_->backing.isNull()) p.drawImage(0, 0, window_->backing);
    }
    void resizeEvent(QResizeEvent*) override {
        // Replacing the backing now would take the surface away from the context being drawn on.
        // EndPaint makes up for it.
        if (window_->painting) {
            window_->resizePending = true;
            return;
        }
        resizeBacking(window_);
    }
    void mousePressEvent(QMouseEvent* e) override { mouse(buttonMessage(e->button(), true), e); }
    void mouseReleaseEvent(QMouseEvent* e) override { mouse(buttonMessage(e->button(), false), e); }
    void mouseMoveEvent(QMouseEvent* e) override { mouse(WM_MOUSEMOVE, e); }
    void wheelEvent(QWheelEvent* e) override {
        // The turn travels as a signed 16-bit number in the high word, which
        // GET_WHEEL_DELTA_WPARAM reads back: one notch towards the user is -120. The clamp keeps a
        // large turn from changing its sign.
        const int turn = std::clamp(e->angleDelta().y(), -32768, 32767);
        const QPoint at = e->position().toPoint();
        // A purely horizontal turn has no y part and sends nothing.
        if (turn != 0)
            SendMessage(window_, WM_MOUSEWHEEL, MAKEWPARAM(buttonsHeld(e->buttons()), static_cast<WORD>(turn)),
                        MAKELPARAM(at.x(), at.y()));
        e->accept();
    }
    void dragEnterEvent(QDragEnterEvent* e) override {
        if (e->mimeData()->hasUrls()) e->acceptProposedAction();
    }
    void dropEvent(QDropEvent* e) override {
        auto* drop = new DropList;
        // Links to places other than local files are passed over; if nothing remains, no message
        // is sent.
        for (const QUrl& url : e->mimeData()->urls())
            if (url.isLocalFile()) drop->names.push_back(QFile::encodeName(url.toLocalFile()));
        e->acceptProposedAction();
        if (drop->names.empty()) {
            delete drop;
            return;
        }
        // From here on the list belongs to whoever handles the message.
        SendMessage(window_, WM_DROPFILES, reinterpret_cast<WPARAM>(drop), 0);
    }

private:
    // Sent, not posted: the window procedure runs inside the Qt event. On a release the button let
    // go is already missing from buttons(), so wParam names just those still held.
    void mouse(UINT message, QMouseEvent* e) {
        const QPoint at = e->position().toPoint();
        if (message) SendMessage(window_, message, buttonsHeld(e->buttons()), MAKELPARAM(at.x(), at.y()));
    }
    Window* window_;
};

class FrameWindow : public QMainWindow {
public:
    explicit FrameWindow(Window* w) : window_(w) {}

protected:
    void closeEvent(QCloseEvent* e) override {
        // The window stays open until the program has handled WM_CLOSE; DefWindowProc answers that
        // by destroying it.
        e->ignore();
        PostMessage(window_, WM_CLOSE, 0, 0);
    }

private:
    Window* window_;
};

// Where a control of a resizable dialog goes: list boxes take all the extra height and half
// the extra width; what lies right of them moves by that half, and edit fields there widen by
// the other half.
QRect placed(const Window& dialog, const Window& control, QSize extra) {
    // -1 means the dialog has no list box, and its controls then keep their designed places.
    int listRight = -1;
    for (const auto& c : dialog.children)
        if (c->controlKind == Window::List) listRight = std::max(listRight, c->designed.right());
    const QRect d = control.designed;
    // With 101 x 40 pixels extra, half is 50: the list grows by 50 and 40, an edit field right of
    // it moves by 50 and widens by the remaining 51, so its right edge keeps its distance from the
    // border.
    const int half = extra.width() / 2;
    if (listRight < 0) return d;
    if (control.controlKind == Window::List) return d.adjusted(0, 0, half, extra.height());
    // What begins within the list's columns, such as a label above it, does not move.
    if (d.left() <= listRight) return d;
    const int widen = control.controlKind == Window::Edit ? extra.width() - half : 0;
    return QRect(d.left() + half, d.top(), d.width() + widen, d.height());
}

class DialogWindow : public QDialog {
public:
    DialogWindow(Window* w, QWidget* parent) : QDialog(parent), window_(w) {}

    // Escape, the close box and the window manager's close send IDCANCEL to the dialog
    // procedure, as Windows does.
    void reject() override {
        // QDialog's own reject is not called, so the dialog stays open until the procedure calls
        // EndDialog.
        if (window_->dialogProc) window_->dialogProc(window_, WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED), 0);
    }
    // Size from the template, set for resizable dialogs. While it is empty, resizeEvent leaves the
    // controls alone.
    QSize designed;

protected:
    void resizeEvent(QResizeEvent*) override {
        if (designed.isEmpty()) return;
        const QSize extra = (size() - designed).expandedTo(QSize(0, 0));
        for (const auto& c : window_->children) c->widget->setGeometry(placed(*window_, *c, extra));
    }

private:
    Window* window_;
};

// Fits the backing to the client area's size and pixel ratio, then tells the program with WM_SIZE.
// Nothing happens when both are unchanged, so extra calls, as from ShowWindow, cost little.
void resizeBacking(Window* w) {
    const QSize size = w->client->size();
    const qreal ratio = w->client->devicePixelRatioF();
    if (size == w->backing.deviceIndependentSize().toSize() && ratio == w->backing.devicePixelRatio()) return;
    // The surface points to the backing and may have a painter open on it, so it goes before the
    // image is replaced.
    w->surface.reset();
    // At the screen's own resolution, the mapping in the window's units.
    w->backing = QImage(size.isEmpty() ? QSize() : size * ratio, QImage::Format_RGB32);
    w->backing.setDevicePixelRatio(ratio);
    if (!w->backing.isNull()) w->backing.fill(Qt::white);
    w->surface = std::make_unique<RasterSurface>(&w->backing, true);
    // The new image is blank and needs a full repaint.
    InvalidateRect(w, nullptr, 1);
    // Height in the high word, width in the low one: 640 x 480 gives 0x01E00280. It is sent last,
    // when the new surface is in place.
    SendMessage(w, WM_SIZE, 0, static_cast<LPARAM>((size.height() << 16) | (size.width() & 0xFFFF)));
}

QWidget* widgetOf(HWND hwnd) {
    if (!hwnd) return nullptr;
    return hwnd->kind == Window::Main ? hwnd->frame : hwnd->widget;
}

// ---- resources ----

HMENU LoadMenu(HINSTANCE instance, const char* name) {
    // The handle is the address of the template inside the module, which must outlive it. The menu
    // calls below find their windows by comparing this address. A null instance ends the loop at
    // once.
    for (std::size_t i = 0; instance && i < instance->menuCount; ++i)
        if (sameName(instance->menus[i].name, name)) return &instance->menus[i];
    return nullptr;
}

const DialogTemplate* FindDialog(HINSTANCE instance, const char* name) {
    for (std::size_t i = 0; instance && i < instance->dialogCount; ++i)
        if (sameName(instance->dialogs[i].name, name)) return &instance->dialogs[i];
    return nullptr;
}

namespace {
QFont dialogFont(const DialogTemplate& d) {
    QFont font = QApplication::font();
    // The template's font counts when DS_SETFONT is set and a face is named; otherwise the
    // application's font does. The style hint steers Qt to a similar face where the named one is
    // not installed.
    if ((d.style & DS_SETFONT) && d.faceName) {
        font = QFont(QString::fromUtf8(d.faceName), d.pointSize);
        font.setStyleHint(QFont::SansSerif);
    }
    return font;
}
}  // namespace

// Turns dialog units into pixels: four horizontal units are one average letter width, eight
// vertical ones the font's height. If the 52 letters measure 390 pixels, 390 / 26 is 15 and (15 +
// 1) / 2 rounds the average of 7.5 to 8, so x = 40 becomes 80. With a height of 16, y = 20 becomes
// 40.
POINT dialogUnitsToPixels(const DialogTemplate& dialog, int x, int y) {
    const QFontMetrics fm(dialogFont(dialog));
    const int letters = fm.horizontalAdvance(QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"));
    const int baseX = (letters / 26 + 1) / 2;
    const int baseY = fm.height();
    return POINT{x * baseX / 4, y * baseY / 8};
}

HACCEL LoadAccelerators(HINSTANCE instance, const char* name) {
    for (std::size_t i = 0; instance && i < instance->acceleratorCount; ++i)
        if (sameName(instance->accelerators[i].name, name)) return &instance->accelerators[i];
    return nullptr;
}

// ---- windows and messages ----

namespace {

// Ties an action to a command id. The command is posted, so the program handles it from its
// message loop and not within the action's own signal; a handler may thus remove menu items, even
// the one chosen.
void connectCommand(Window* w, QAction* action, int id) {
    QObject::connect(action, &QAction::triggered, [w, id] { PostMessage(w, WM_COMMAND, MAKEWPARAM(static_cast<WORD>(id), 0), 0); });
    w->commands.emplace_back(id, action);
}

// 800 x 600, or less where the screen's available area is smaller (high DPI scaling), with
// room for the frame.
QSize defaultSize() {
    const QScreen* screen = QGuiApplication::primaryScreen();
    if (!screen) return {800, 600};
    const QRect area = screen->availableGeometry();
    // On an available area of 1024 x 600 this gives 800 x 540: nine tenths of the width are 921,
    // of the height 540.
    return {std::min(800, area.width() * 9 / 10), std::min(600, area.height() * 9 / 10)};
}

}  // namespace

// Copies the structure, not the names it points to, so the strings must stay valid. A class name
// already taken, in whatever case, is refused.
BOOL RegisterClass(const WNDCLASS* wc) {
    if (!wc || !wc->lpszClassName || !wc->lpfnWndProc) return 0;
    for (const WNDCLASS& c : classes)
        if (sameName(c.lpszClassName, wc->lpszClassName)) return 0;
    classes.push_back(*wc);
    return 1;
}

HWND CreateWindow(const char* className, const char* windowName, DWORD, int x, int y, int width,
                  int height, HWND, HMENU menu, HINSTANCE instance, void*) {
    const WNDCLASS* wc = nullptr;
    for (const WNDCLASS& c : classes)
        if (sameName(c.lpszClassName, className)) wc = &c;
    if (!wc || !gui()) return nullptr;
    // A window without a menu of its own gets the one named by its class.
    if (!menu && wc->lpszMenuName) menu = LoadMenu(instance ? instance : wc->hInstance, wc->lpszMenuName);

    auto* w = new Window;
    w->kind = Window::Main;
    w->proc = wc->lpfnWndProc;
    w->menu = menu;
    auto* frame = new FrameWindow(w);
    w->frame = frame;
    frame->setWindowTitle(QString::fromUtf8(windowName ? windowName : ""));
    if (menu) {
        QMenu* popup = nullptr;
        const char* popupName = nullptr;
        for (std::size_t i = 0; i < menu->count; ++i) {
            const MenuItemTemplate& item = menu->items[i];
            // The items are one flat list in which a change of popup name opens the next popup, so
            // the items of a popup must stand together.
            if (!popupName || std::strcmp(popupName, item.popup) != 0) {
                popupName = item.popup;
                popup = frame->menuBar()->addMenu(QString::fromUtf8(item.popup));
            }
            if (!item.text) {
                popup->addSeparator();
                continue;
            }
            QAction* action = popup->addAction(QString::fromUtf8(item.text));
            connectCommand(w, action, item.id);
        }
    }
    w->client = new ClientArea(w);
    w->widget = w->client;
    frame->setCentralWidget(w->client);
    // Width and height fall back to the default separately, while a position counts only when both
    // x and y are given.
    frame->resize(width == CW_USEDEFAULT ? defaultSize().width() : width,
                  height == CW_USEDEFAULT ? defaultSize().height() : height);
    if (x != CW_USEDEFAULT && y != CW_USEDEFAULT) frame->move(x, y);
    // Listed before WM_CREATE, so that the handler can already check, add or remove menu items,
    // which look for the window here.
    topWindows.push_back(w);
    // -1 from the handler calls the creation off; the window procedure then still gets WM_DESTROY.
    if (w->proc(w, WM_CREATE, 0, 0) == -1) {
        DestroyWindow(w);
        return nullptr;
    }
    return w;
}

BOOL ShowWindow(HWND hwnd, int) {
    if (!hwnd || hwnd->kind != Window::Main) return 0;
    hwnd->frame->show();
    // Makes the backing and its surface if no resize event has done so. The call after it asks for
    // a repaint also when the size was unchanged.
    resizeBacking(hwnd);
    InvalidateRect(hwnd, nullptr, 1);
    return 1;
}

// Puts the keys on the menu actions of the same command, where the menu also shows them. An id
// without a menu item gets an action on the frame alone, and a further key for that id then finds
// this action.
BOOL UseAccelerators(HWND hwnd, HACCEL table) {
    if (!hwnd || hwnd->kind != Window::Main || !table) return 0;
    for (std::size_t i = 0; i < table->count; ++i) {
        const AcceleratorTemplate& key = table->keys[i];
        QAction* action = nullptr;
        for (const auto& [id, a] : hwnd->commands)
            if (id == key.id && !action) action = a;
        if (!action) {
            action = new QAction(hwnd->frame);
            hwnd->frame->addAction(action);
            connectCommand(hwnd, action, key.id);
        }
        // Appended to the present keys, since one command may have several.
        QList<QKeySequence> keys = action->shortcuts();
        keys.append(QKeySequence(QString::fromUtf8(key.key)));
        action->setShortcuts(keys);
    }
    return 1;
}

BOOL SetWindowText(HWND hwnd, const char* text) {
    if (!hwnd) return 0;
    if (hwnd->kind != Window::Main) return static_cast<BOOL>(controlMessage(hwnd, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text)));
    // A title may carry outside text such as a file name, so control characters are made visible.
    hwnd->frame->setWindowTitle(shownText(QByteArray(text ? text : "")));
    return 1;
}

HMENU GetMenu(HWND hwnd) { return hwnd && hwnd->kind == Window::Main ? hwnd->menu : nullptr; }

// Returns the state before the change, or -1 as a DWORD when no window with this menu has the
// item.
DWORD CheckMenuItem(HMENU menu, UINT id, UINT check) {
    DWORD previous = static_cast<DWORD>(-1);
    for (Window* w : topWindows) {
        if (w->menu != menu) continue;
        for (const auto& [itemId, action] : w->commands) {
            if (itemId != static_cast<int>(id)) continue;
            previous = action->isChecked() ? MF_CHECKED : MF_UNCHECKED;
            // Qt ignores setChecked on an action that is not checkable, so this comes first.
            action->setCheckable(true);
            action->setChecked((check & MF_CHECKED) != 0);
        }
    }
    return previous;
}

// Adds to the first popup whose title equals `popup`, in each main window that uses the menu.
// Returns 0 when no such popup is found.
BOOL AppendMenuItem(HMENU menu, const char* popup, UINT id, const char* text) {
    BOOL added = 0;
    for (Window* w : topWindows) {
        if (w->menu != menu) continue;
        for (QAction* bar : static_cast<QMainWindow*>(w->frame)->menuBar()->actions()) {
            QMenu* items = bar->menu();
            if (!items || items->title() != QString::fromUtf8(popup)) continue;
            if (!text) {
                // A separator sends no command and is listed apart; its id lets RemoveMenuItems
                // find it again.
                w->separators.emplace_back(static_cast<int>(id), items->addSeparator());
            } else {
                connectCommand(w, items->addAction(QString::fromUtf8(text)), static_cast<int>(id));
            }
            added = 1;
            break;
        }
    }
    return added;
}

// Removes the items and separators with ids from first to last, both included. Accelerator actions
// share the command list, so those in the range go too.
BOOL RemoveMenuItems(HMENU menu, UINT first, UINT last) {
    const auto within = [&](int id) { return id >= static_cast<int>(first) && id <= static_cast<int>(last); };
    for (Window* w : topWindows) {
        if (w->menu != menu) continue;
        for (auto* list : {&w->commands, &w->separators}) {
            // Deleting a QAction takes it out of its menu. The pairs are erased right after, as
            // their pointers are dead by then.
            for (auto& [id, action] : *list)
                if (within(id)) delete action;
            std::erase_if(*list, [&](const auto& c) { return within(c.first); });
        }
    }
    return 1;
}

HWND CreateStatusWindow(DWORD, const char* text, HWND parent, UINT id) {
    if (!parent || parent->kind != Window::Main) return nullptr;
    auto status = std::make_unique<Window>();
    status->kind = Window::Control;
    status->controlKind = Window::Status;
    status->id = static_cast<int>(id);
    // Qt creates the bar at the first call and the frame owns it; the handle belongs to the
    // parent's children and ends with the parent.
    status->widget = static_cast<QMainWindow*>(parent->frame)->statusBar();
    HWND hwnd = status.get();
    parent->children.push_back(std::move(status));
    if (text && text[0]) controlMessage(hwnd, SB_SETTEXT, 0, reinterpret_cast<LPARAM>(text));
    return hwnd;
}

void DragAcceptFiles(HWND hwnd, BOOL accept) {
    if (hwnd && hwnd->kind == Window::Main) hwnd->client->setAcceptDrops(accept != 0);
}

// Index 0xFFFFFFFF asks for the number of names, a missing buffer for the length without the zero.
// Otherwise the name is copied, cut to size: "/tmp/a.dxf" with size 5 gives "/tmp" and returns 4.
UINT DragQueryFile(HDROP drop, UINT index, char* name, UINT size) {
    if (!drop) return 0;
    if (index == 0xFFFFFFFF) return static_cast<UINT>(drop->names.size());
    if (index >= drop->names.size()) return 0;
    const QByteArray& bytes = drop->names[index];
    if (!name || size == 0) return static_cast<UINT>(bytes.size());
    const auto n = std::min<std::size_t>(static_cast<std::size_t>(bytes.size()), size - 1);
    std::memcpy(name, bytes.constData(), n);
    name[n] = '\0';
    return static_cast<UINT>(n);
}

void DragFinish(HDROP drop) { delete drop; }

// Paints at once instead of waiting for the message loop, provided something is invalid.
void UpdateWindow(HWND hwnd) {
    if (hwnd && hwnd->kind == Window::Main && hwnd->invalid) SendMessage(hwnd, WM_PAINT, 0, 0);
}

// Ends a main window; the handle is invalid afterwards. WM_DESTROY goes first, while window and
// surface still work.
BOOL DestroyWindow(HWND hwnd) {
    if (!hwnd || hwnd->kind != Window::Main) return 0;
    SendMessage(hwnd, WM_DESTROY, 0, 0);
    std::erase(topWindows, hwnd);
    // Messages still queued for the window would otherwise reach a freed handle.
    std::erase_if(posted, [hwnd](const MSG& m) { return m.hwnd == hwnd; });
    hwnd->frame->hide();
    // Deleted later, because this call may come from an event of the frame or a widget in it, and
    // Qt still uses them until that event returns.
    hwnd->frame->deleteLater();
    hwnd->surface.reset();
    delete hwnd;
    return 1;
}

LRESULT DefWindowProc(HWND hwnd, UINT message, WPARAM, LPARAM) {
    if (message == WM_CLOSE) DestroyWindow(hwnd);
    // An empty paint clears the invalid mark. Without it GetMessage would hand out WM_PAINT for
    // this window again and again.
    if (message == WM_PAINT) {
        PAINTSTRUCT ps;
        BeginPaint(hwnd, &ps);
        EndPaint(hwnd, &ps);
    }
    return 0;
}

// Calls the receiver directly and returns its answer: the window procedure, the dialog procedure,
// or for a control the layer's own handling.
LRESULT SendMessage(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    if (!hwnd) return 0;
    if (hwnd->kind == Window::Main) return hwnd->proc(hwnd, message, wParam, lParam);
    if (hwnd->kind == Window::Dialog)
        return hwnd->dialogProc ? hwnd->dialogProc(hwnd, message, wParam, lParam) : 0;
    return controlMessage(hwnd, message, wParam, lParam);
}

BOOL PostMessage(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    // From another thread: queued through the interface thread's events, which wakes its loop.
    QCoreApplication* app = QCoreApplication::instance();
    if (app && QThread::currentThread() != app->thread()) {
        QMetaObject::invokeMethod(
            app, [=] { posted.push_back(MSG{hwnd, message, wParam, lParam}); }, Qt::QueuedConnection);
        return 1;
    }
    posted.push_back(MSG{hwnd, message, wParam, lParam});
    return 1;
}

// Posted without a window, so it takes its turn behind earlier messages and is not dropped when a
// window is destroyed.
void PostQuitMessage(int exitCode) { PostMessage(nullptr, WM_QUIT, static_cast<WPARAM>(exitCode), 0); }

// Posted messages come first, then paint requests, and only when neither is there does it wait for
// Qt. Several invalidations are thus met by one paint. Returns 0 for WM_QUIT, which ends the
// program's loop.
BOOL GetMessage(MSG* msg, HWND, UINT, UINT) {
    for (;;) {
        if (!posted.empty()) {
            *msg = posted.front();
            posted.pop_front();
            return msg->message != WM_QUIT;
        }
        // The mark stays set here; BeginPaint clears it. A WM_PAINT that leads to no BeginPaint
        // therefore comes back.
        for (Window* w : topWindows)
            if (w->invalid) {
                *msg = MSG{w, WM_PAINT, 0, 0};
                return 1;
            }
        // Without an application nothing could arrive any more, and waiting would not end.
        if (!gui()) {
            *msg = MSG{nullptr, WM_QUIT, 0, 0};
            return 0;
        }
        // Mouse, wheel and drop messages reach the window procedure from within this call; posted
        // ones are picked up on the next round.
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    }
}

BOOL TranslateMessage(const MSG*) { return 0; }

// The window may have been destroyed since the message was fetched. Its address is just compared
// with the living main windows and not followed unless found.
LRESULT DispatchMessage(const MSG* msg) {
    if (!msg->hwnd) return 0;
    for (Window* w : topWindows)
        if (w == msg->hwnd) return SendMessage(msg->hwnd, msg->message, msg->wParam, msg->lParam);
    return 0;
}

// Reports no message. A long paint calls it to let the screen catch up, at most once in 20
// milliseconds so that drawing is hardly slowed.
BOOL PeekMessage(MSG*, HWND, UINT, UINT, UINT) {
    static QElapsedTimer since;
    if (!gui()) return 0;
    if (since.isValid() && since.elapsed() < 20) return 0;
    since.start();
    // What is drawn so far is shown; the painter goes on at the next line.
    for (Window* w : topWindows)
        if (w->painting) {
            // The painter must be ended before paintEvent reads the image; the surface starts it
            // again at the next drawing call.
            w->surface->finish();
            w->client->update();
        }
    // Input stays queued, so a click cannot start a command in the middle of a paint. A resize can
    // still come in, which resizeEvent puts off.
    QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
    return 0;
}

// The rectangle is ignored and the whole client area counts as invalid. An erase once asked for
// holds until the next BeginPaint, even if a later call does not ask for it.
void InvalidateRect(HWND hwnd, const RECT*, BOOL erase) {
    if (!hwnd || hwnd->kind != Window::Main) return;
    hwnd->invalid = true;
    if (erase) hwnd->erase = true;
}

HDC BeginPaint(HWND hwnd, PAINTSTRUCT* ps) {
    // Holds back resizes until EndPaint, so that backing and surface stay in place.
    hwnd->painting = true;
    ps->fErase = hwnd->erase ? 1 : 0;
    if (hwnd->erase && !hwnd->backing.isNull()) {
        // The image is filled directly, which needs the painter on it ended.
        hwnd->surface->finish();
        hwnd->backing.fill(Qt::white);
    }
    // Cleared at the start and not in EndPaint: an InvalidateRect during the paint then leads to
    // another WM_PAINT.
    hwnd->erase = false;
    hwnd->invalid = false;
    GetClientRect(hwnd, &ps->rcPaint);
    // An empty client area has a null image, on which no painter could work, so the context gets
    // no surface.
    ps->hdc = CreateSurfaceDC(hwnd->backing.isNull() ? nullptr : hwnd->surface.get());
    return ps->hdc;
}

// Closes what BeginPaint opened: the context goes first, then the painter ends so that the widget
// can show the image.
void EndPaint(HWND hwnd, const PAINTSTRUCT* ps) {
    DeleteDC(ps->hdc);
    hwnd->surface->finish();
    hwnd->painting = false;
    hwnd->client->update();
    // Carried out after `painting` is off, since it replaces the surface and sends WM_SIZE. The
    // flag is cleared first because that handler may paint again.
    if (hwnd->resizePending) {
        hwnd->resizePending = false;
        resizeBacking(hwnd);
    }
}

void GetClientRect(HWND hwnd, RECT* rect) {
    const QWidget* w = hwnd ? (hwnd->kind == Window::Main ? hwnd->client : hwnd->widget) : nullptr;
    *rect = w ? RECT{0, 0, w->width(), w->height()} : RECT{};
}

// The innermost dialog, or else the main window created last.
HWND GetActiveWindow() {
    if (!dialogStack.empty()) return dialogStack.back();
    return topWindows.empty() ? nullptr : topWindows.back();
}

// ---- dialogs and controls ----

FARPROC MakeProcInstance(FARPROC proc, HINSTANCE) { return proc; }
void FreeProcInstance(FARPROC) {}

namespace {

// The dialog procedure gets the control's id in the low word, the code in the high word and the
// control's handle in lParam.
void notify(Window* dialog, Window* control, WORD code) {
    if (dialog->dialogProc)
        dialog->dialogProc(dialog, WM_COMMAND, MAKEWPARAM(static_cast<WORD>(control->id), code),
                           reinterpret_cast<LPARAM>(control));
}

// Creates the widget for a template entry and its handle. A class name that is none of button,
// edit and listbox gives a label. The dialog widget owns the new widget, the dialog's children own
// the handle.
Window* makeControl(Window* dialog, const DialogTemplate& d, const ControlTemplate& c) {
    auto control = std::make_unique<Window>();
    // The address stays good for the signal handlers below: moving the unique_ptr into the list
    // does not move the Window.
    Window* ctl = control.get();
    ctl->kind = Window::Control;
    ctl->id = c.id;
    ctl->style = c.style;
    QWidget* parent = dialog->widget;
    const QString text = QString::fromUtf8(c.text ? c.text : "");
    if (sameName(c.className, "button")) {
        auto* b = new QPushButton(text, parent);
        // The low four bits of the style hold the kind of button; the label's alignment below is
        // read the same way.
        b->setDefault((c.style & 0x0F) == BS_DEFPUSHBUTTON);
        QObject::connect(b, &QPushButton::clicked, [dialog, ctl] { notify(dialog, ctl, BN_CLICKED); });
        ctl->widget = b;
        ctl->controlKind = Window::Button;
    } else if (sameName(c.className, "edit")) {
        ctl->widget = new QLineEdit(text, parent);
        ctl->controlKind = Window::Edit;
    } else if (sameName(c.className, "listbox")) {
        auto* l = new QListWidget(parent);
        if (c.style & LBS_NOTIFY) {
            QObject::connect(l, &QListWidget::currentRowChanged, [dialog, ctl](int row) {
                // Qt signals changes made by the program too, and row -1 when the list has no
                // current row. Just a choice by the user should reach the dialog procedure.
                if (row >= 0 && !ctl->quiet) notify(dialog, ctl, LBN_SELCHANGE);
            });
            QObject::connect(l, &QListWidget::itemDoubleClicked, [dialog, ctl] { notify(dialog, ctl, LBN_DBLCLK); });
        }
        ctl->widget = l;
        ctl->controlKind = Window::List;
    } else {
        auto* s = new QLabel(text, parent);
        if ((c.style & 0x0F) == SS_CENTER) s->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
        ctl->widget = s;
        ctl->controlKind = Window::Static;
    }
    const POINT pos = dialogUnitsToPixels(d, c.x, c.y);
    const POINT size = dialogUnitsToPixels(d, c.cx, c.cy);
    // Kept as the starting point for placed() when the dialog is resized.
    ctl->designed = QRect(pos.x, pos.y, size.x, size.y);
    ctl->widget->setGeometry(ctl->designed);
    ctl->widget->setFont(dialogFont(d));
    dialog->children.push_back(std::move(control));
    return ctl;
}

QListWidget* listOf(HWND hwnd) {
    return hwnd && hwnd->controlKind == Window::List ? static_cast<QListWidget*>(hwnd->widget) : nullptr;
}

// The bytes of a control's text: what it was given while it shows that unchanged.
QByteArray textOf(HWND hwnd) {
    if (!hwnd) return {};
    switch (hwnd->controlKind) {
        case Window::Edit: {
            const QString text = static_cast<QLineEdit*>(hwnd->widget)->text();
            // An untouched field gives back the very bytes it was given. A byte FF, for example,
            // shows as a replacement character, and converting that would yield EF BF BD, which no
            // longer names the same file.
            return text == shownText(hwnd->bytes) ? hwnd->bytes : text.toUtf8();
        }
        case Window::Button: return static_cast<QPushButton*>(hwnd->widget)->text().toUtf8();
        case Window::Static: return static_cast<QLabel*>(hwnd->widget)->text().toUtf8();
        default: return hwnd->widget ? hwnd->widget->windowTitle().toUtf8() : QByteArray();
    }
}

// An entry shows its bytes and keeps them.
QListWidgetItem* listEntry(const QByteArray& bytes) {
    auto* item = new QListWidgetItem(shownText(bytes));
    // The shown text may differ from the bytes, so LB_GETTEXT and DlgDirSelect read them from
    // here.
    item->setData(Qt::UserRole, bytes);
    return item;
}

QByteArray entryBytes(const QListWidgetItem* item) { return item->data(Qt::UserRole).toByteArray(); }

// Goes past entries that compare equal, so that those keep the order in which they were added.
// Case is ignored.
void addSorted(QListWidget* list, QListWidgetItem* item) {
    int row = 0;
    while (row < list->count() && QString::compare(list->item(row)->text(), item->text(), Qt::CaseInsensitive) <= 0) ++row;
    list->insertItem(row, item);
}

void setStatusText(Window* status, std::size_t part, const QString& text) {
    auto* bar = static_cast<QStatusBar*>(status->widget);
    // Makes the missing parts up to the one asked for: setting part 2 first creates three labels.
    // Part 0 takes the free width, the others stand at the right.
    while (status->statusParts.size() <= part) {
        auto* label = new QLabel(bar);
        if (status->statusParts.empty()) bar->addWidget(label, 1);
        else bar->addPermanentWidget(label);
        status->statusParts.push_back(label);
    }
    status->statusParts[part]->setText(text);
}

}  // namespace

// Answers for the controls. `list` is nullptr for a control that is no list box and for a null
// handle, which the LB_ messages allow; the text and selection messages need a real handle.
LRESULT controlMessage(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    QListWidget* list = listOf(hwnd);
    switch (message) {
        case WM_SETTEXT: {
            const QByteArray bytes(reinterpret_cast<const char*>(lParam));
            const QString text = shownText(bytes);
            if (hwnd->controlKind == Window::Edit) {
                // Kept beside the shown text, so that textOf can tell whether the user has changed
                // it.
                hwnd->bytes = bytes;
                static_cast<QLineEdit*>(hwnd->widget)->setText(text);
            } else if (hwnd->controlKind == Window::Static) static_cast<QLabel*>(hwnd->widget)->setText(text);
            else if (hwnd->controlKind == Window::Button) static_cast<QPushButton*>(hwnd->widget)->setText(text);
            return 1;
        }
        case WM_GETTEXT: return copyBytes(textOf(hwnd), reinterpret_cast<char*>(lParam), static_cast<int>(wParam));
        case SB_SETTEXT:
            if (hwnd->controlKind != Window::Status) return 0;
            setStatusText(hwnd, wParam, shownText(QByteArray(reinterpret_cast<const char*>(lParam))));
            return 1;
        case EM_SETSEL:
            if (hwnd->controlKind == Window::Edit) {
                auto* e = static_cast<QLineEdit*>(hwnd->widget);
                const int start = static_cast<int>(wParam);
                // A negative or too large end means the end of the text: 0 and -1 select the whole
                // of it.
                const int end = lParam < 0 || lParam > e->text().size() ? static_cast<int>(e->text().size()) : static_cast<int>(lParam);
                e->setSelection(start, end - start);
            }
            return 0;
        case LB_RESETCONTENT:
            if (list) {
                hwnd->quiet = true;
                list->clear();
                hwnd->quiet = false;
            }
            return 0;
        case LB_ADDSTRING:
            if (!list) return LB_ERR;
            hwnd->quiet = true;
            if (hwnd->style & LBS_SORT) addSorted(list, listEntry(QByteArray(reinterpret_cast<const char*>(lParam))));
            else list->addItem(listEntry(QByteArray(reinterpret_cast<const char*>(lParam))));
            hwnd->quiet = false;
            return list->count() - 1;
        case LB_GETCOUNT: return list ? list->count() : LB_ERR;
        case LB_GETCURSEL: return list && list->currentRow() >= 0 ? list->currentRow() : LB_ERR;
        case LB_SETCURSEL:
            if (!list) return LB_ERR;
            // Set around changes made by the program, so that they send no LBN_SELCHANGE.
            hwnd->quiet = true;
            list->setCurrentRow(static_cast<int>(wParam));
            hwnd->quiet = false;
            return list->currentRow();
        case LB_GETTEXT:
            if (!list || static_cast<int>(wParam) >= list->count()) return LB_ERR;
            // The message carries no buffer size; the caller's buffer must hold 256 bytes, the
            // zero included.
            return copyBytes(entryBytes(list->item(static_cast<int>(wParam))), reinterpret_cast<char*>(lParam), 256);
        default: return 0;
    }
}

// Runs a dialog and returns the result given to EndDialog, or -1 without a template or an
// application. The dialog's handle and those of its controls live just during this call.
int DialogBox(HINSTANCE instance, const char* templateName, HWND owner, DLGPROC proc) {
    const DialogTemplate* d = FindDialog(instance, templateName);
    if (!d || !gui()) return -1;
    // Declared before the widget and so destroyed after it: the widgets refer to these handles
    // until they are gone.
    Window dialog;
    dialog.kind = Window::Dialog;
    dialog.dialogProc = proc;
    QWidget* ownerWidget = widgetOf(owner);
    DialogWindow widget(&dialog, ownerWidget);
    dialog.widget = &widget;
    widget.setWindowTitle(QString::fromUtf8(d->caption ? d->caption : ""));
    widget.setFont(dialogFont(*d));
    for (std::size_t i = 0; i < d->count; ++i) makeControl(&dialog, *d, d->controls[i]);
    const POINT size = dialogUnitsToPixels(*d, d->cx, d->cy);
    if (d->style & WS_THICKFRAME) {
        // Resizable: it opens twice as large as designed (within the screen), never smaller.
        widget.designed = QSize(size.x, size.y);
        widget.setMinimumSize(widget.designed);
        // 500 x 300 would open as 1000 x 600, but on an available area of 800 x 600 it is held to
        // 720 x 540. The designed size wins over the screen's limit.
        QSize opening = widget.designed * 2;
        if (const QScreen* screen = QGuiApplication::primaryScreen())
            opening = opening.boundedTo(screen->availableGeometry().size() * 9 / 10).expandedTo(widget.designed);
        widget.resize(opening);
    } else {
        widget.setFixedSize(size.x, size.y);
    }
    const POINT pos = dialogUnitsToPixels(*d, d->x, d->y);
    // The template's position counts from the owner's client area, or from the whole widget if the
    // owner is a dialog.
    const QWidget* origin = owner && owner->kind == Window::Main ? owner->client : ownerWidget;
    if (origin) widget.move(origin->mapToGlobal(QPoint(pos.x, pos.y)));

    dialogStack.push_back(&dialog);
    HWND firstControl = dialog.children.empty() ? nullptr : dialog.children.front().get();
    // The procedure sees a complete dialog before it is shown. A nonzero answer asks for the focus
    // on the first control; zero leaves the focus as the procedure set it.
    if (proc(&dialog, WM_INITDIALOG, reinterpret_cast<WPARAM>(firstControl), 0) && firstControl)
        SetFocus(firstControl);
    // If EndDialog was called during WM_INITDIALOG, exec() would still open the dialog, so it is
    // passed over.
    if (!dialog.ended) widget.exec();
    dialogStack.pop_back();
    dialog.widget = nullptr;
    return dialog.result;
}

// Keeps the result in the handle, which is where DialogBox reads it, and ends the Qt loop. done()
// does not pass through reject(), so no IDCANCEL is sent.
BOOL EndDialog(HWND dialog, int result) {
    if (!dialog || dialog->kind != Window::Dialog) return 0;
    dialog->result = result;
    dialog->ended = true;
    static_cast<QDialog*>(dialog->widget)->done(result);
    return 1;
}

// With an id used twice, the first control in template order is found. Given a main window, it
// finds the status bar.
HWND GetDlgItem(HWND dialog, int id) {
    if (!dialog) return nullptr;
    for (const auto& c : dialog->children)
        if (c->id == id) return c.get();
    return nullptr;
}

BOOL SetDlgItemText(HWND dialog, int id, const char* text) {
    HWND c = GetDlgItem(dialog, id);
    return c ? static_cast<BOOL>(controlMessage(c, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text))) : 0;
}

int GetDlgItemText(HWND dialog, int id, char* text, int max) {
    HWND c = GetDlgItem(dialog, id);
    if (!c) {
        // A missing control gives an empty string, so the caller does not read an unset buffer.
        if (text && max > 0) text[0] = '\0';
        return 0;
    }
    return static_cast<int>(controlMessage(c, WM_GETTEXT, static_cast<WPARAM>(max), reinterpret_cast<LPARAM>(text)));
}

// Counts bytes, not characters, and leaves out the closing zero.
int GetWindowTextLength(HWND hwnd) { return static_cast<int>(textOf(hwnd).size()); }

LRESULT SendDlgItemMessage(HWND dialog, int id, UINT message, WPARAM wParam, LPARAM lParam) {
    HWND c = GetDlgItem(dialog, id);
    return c ? controlMessage(c, message, wParam, lParam) : 0;
}

HWND SetFocus(HWND hwnd) {
    if (hwnd && hwnd->widget) hwnd->widget->setFocus();
    return nullptr;
}

int MessageBox(HWND owner, const char* text, const char* caption, UINT type) {
    // Without widgets the message goes to the error output and counts as confirmed.
    if (!gui()) {
        std::fprintf(stderr, "%s: %s\n", program_invocation_short_name, text);
        return IDOK;
    }
    QMessageBox box(widgetOf(owner));
    box.setWindowTitle(QString::fromUtf8(caption ? caption : "Error"));
    box.setText(QString::fromUtf8(text));
    // The icon is one value within these four bits, so the field is compared as a whole.
    if ((type & 0xF0) == MB_ICONHAND) box.setIcon(QMessageBox::Critical);
    box.setStandardButtons(QMessageBox::Ok);
    box.exec();
    return IDOK;
}

namespace {
// A name matching one of the patterns of a list separated by ';' ("*.dxf;*.dwg").
bool matchesAnyPattern(const std::string& name, const std::string& patterns) {
    for (std::size_t from = 0;;) {
        const std::size_t end = patterns.find(';', from);
        // For "*.dxf;*.dwg" the first round tries characters 0 to 4, the second starts at 6. When
        // no ';' follows, the length reaches beyond the end and substr takes the rest.
        if (dos::matchesPattern(name, patterns.substr(from, end - from))) return true;
        if (end == std::string::npos) return false;
        from = end + 1;
    }
}
}  // namespace

// Fills a list box with the folders and matching files of the folder named in pathSpec. It makes
// that folder the working directory of the whole process, so relative names used afterwards start
// there. pathSpec is left holding just the pattern.
int DlgDirList(HWND dialog, char* pathSpec, int listId, int staticPathId, UINT attributes) {
    std::string pathText = pathSpec ? pathSpec : "";
    for (char& ch : pathText)
        if (ch == '\\') ch = '/';
    const std::string dir = dos::folderOf(pathText);
    std::string pattern = pathText.substr(dir.size());
    if (pattern.empty()) pattern = "*.*";
    // Fails before the list is cleared, so the old entries remain when the folder cannot be
    // entered.
    if (!dir.empty() && ::chdir(dir.c_str()) != 0) return 0;
    DIR* d = ::opendir(".");
    if (!d) return 0;
    HWND list = GetDlgItem(dialog, listId);
    controlMessage(list, LB_RESETCONTENT, 0, 0);
    char cwd[4096];
    const bool haveCwd = ::getcwd(cwd, sizeof cwd) != nullptr;
    // The root has no parent to offer.
    if ((attributes & DDL_DIRECTORY) && !(haveCwd && std::strcmp(cwd, "/") == 0))
        controlMessage(list, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>("[..]"));
    while (const dirent* e = ::readdir(d)) {
        if (e->d_name[0] == '.') continue;  // hidden, and "." and ".."
        struct stat st {};
        // stat follows symbolic links: a link to a folder is listed as a folder, and one that
        // leads nowhere is left out. The bare name is enough because the folder is the working
        // directory.
        if (::stat(e->d_name, &st) != 0) continue;
        std::string item;
        if (S_ISDIR(st.st_mode)) {
            if (!(attributes & DDL_DIRECTORY)) continue;
            // The brackets mark a folder; DlgDirSelect recognises it by them and takes them off.
            item = std::string("[") + e->d_name + "]";
        } else if (S_ISREG(st.st_mode) && matchesAnyPattern(e->d_name, pattern)) {
            item = e->d_name;
        } else {
            continue;
        }
        controlMessage(list, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(item.c_str()));
    }
    ::closedir(d);
    // An id of 0 means that the dialog does not show the path.
    if (staticPathId) SetDlgItemText(dialog, staticPathId, haveCwd ? cwd : "");
    if (pathSpec) std::strcpy(pathSpec, pattern.c_str());  // never longer than what it held
    return 1;
}

// Returns 1 for a folder and 0 for a file or no selection, where `out` is empty in the latter
// case. "[parts]" comes out as "parts/" and "[..]" as "../", ready to have a pattern added for
// DlgDirList. `out` must hold 256 bytes.
BOOL DlgDirSelect(HWND dialog, char* out, int listId) {
    QListWidget* list = listOf(GetDlgItem(dialog, listId));
    out[0] = '\0';
    if (!list || !list->currentItem()) return 0;
    const QByteArray bytes = entryBytes(list->currentItem());
    if (bytes.size() >= 2 && bytes.startsWith('[') && bytes.endsWith(']')) {
        copyBytes(bytes.mid(1, bytes.size() - 2) + '/', out, 256);
        return 1;
    }
    copyBytes(bytes, out, 256);
    return 0;
}

// ---- memory and clipboard ----

HGLOBAL GlobalAlloc(UINT, std::size_t bytes) { return new GlobalBlock{std::vector<unsigned char>(bytes, 0)}; }
void* GlobalLock(HGLOBAL block) { return block ? block->bytes.data() : nullptr; }
BOOL GlobalUnlock(HGLOBAL block) { return block ? 1 : 0; }
HGLOBAL GlobalFree(HGLOBAL block) {
    delete block;
    return nullptr;
}

namespace {
// Gathers the formats between OpenClipboard and CloseClipboard, so that one copy can offer a
// metafile and a bitmap together.
std::unique_ptr<QMimeData> clipboardData;
bool clipboardOpen = false;
}  // namespace

BOOL OpenClipboard(HWND) {
    // A second open is refused until the first is closed.
    if (!gui() || clipboardOpen) return 0;
    clipboardOpen = true;
    return 1;
}

BOOL EmptyClipboard() {
    if (!clipboardOpen) return 0;
    clipboardData = std::make_unique<QMimeData>();
    return 1;
}

// For the two known formats the data is taken over, converted and freed. The returned pointer then
// just signals success and must not be used. With an unknown format the result is nullptr and the
// data stays the caller's.
void* SetClipboardData(UINT format, void* data) {
    if (!clipboardOpen || !data) return nullptr;
    if (!clipboardData) clipboardData = std::make_unique<QMimeData>();
    if (format == CF_METAFILEPICT) {
        auto* block = static_cast<HGLOBAL>(data);
        METAFILEPICT pict;
        // A block shorter than the structure fills just its first part; the rest keeps its
        // defaults, a null metafile among them.
        std::memcpy(&pict, block->bytes.data(), std::min(sizeof pict, block->bytes.size()));
        if (pict.hMF) {
            // Other programs cannot use a handle of this process, so the clipboard gets the bytes
            // of the disk form.
            const std::vector<unsigned char> bits = GetMetaFileBits(pict.hMF);
            clipboardData->setData(QStringLiteral("image/x-wmf"),
                                   QByteArray(reinterpret_cast<const char*>(bits.data()), static_cast<qsizetype>(bits.size())));
            DeleteMetaFile(pict.hMF);
        }
        GlobalFree(block);
        return data;
    }
    if (format == CF_BITMAP) {
        auto* bitmap = static_cast<HBITMAP>(data);
        if (bitmap->kind == GdiObject::Bitmap) {
            // Drawing must be ended before the image is handed to the clipboard.
            bitmap->surface->finish();
            clipboardData->setImageData(*bitmap->image);
        }
        DeleteObject(bitmap);
        return data;
    }
    return nullptr;
}

BOOL CloseClipboard() {
    if (!clipboardOpen) return 0;
    clipboardOpen = false;
    // Qt's clipboard becomes the owner and clipboardData is empty again. Opening and closing
    // without setting or emptying leaves the system's clipboard as it was.
    if (clipboardData) QGuiApplication::clipboard()->setMimeData(clipboardData.release());
    return 1;
}

}  // namespace win
