#include "platform/win/window.h"

#include <QApplication>
#include <QClipboard>
#include <QDialog>
#include <QElapsedTimer>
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
#include "platform/win/gdi_object.h"
#include "platform/win/metafile.h"
#include "platform/win/qt_window.h"
#include "platform/win/raster.h"

namespace win {

struct GlobalBlock {
    std::vector<unsigned char> bytes;
};

namespace {

QApplication* gui() { return qobject_cast<QApplication*>(QCoreApplication::instance()); }

std::vector<WNDCLASS> classes;
std::vector<Window*> topWindows;  // main windows, in creation order
std::vector<Window*> dialogStack;
std::deque<MSG> posted;

bool sameName(const char* a, const char* b) { return a && b && ::strcasecmp(a, b) == 0; }

// Copies text into out (max bytes with the zero), cut at a whole UTF-8 character.
int copyText(const QString& text, char* out, int max) {
    if (!out || max <= 0) return 0;
    const QByteArray bytes = text.toUtf8();
    int n = static_cast<int>(std::min<qsizetype>(bytes.size(), max - 1));
    if (n < bytes.size())
        while (n > 0 && (static_cast<unsigned char>(bytes[n]) & 0xC0) == 0x80) --n;
    std::memcpy(out, bytes.constData(), static_cast<std::size_t>(n));
    out[n] = '\0';
    return n;
}

}  // namespace

// ---- the Qt widgets behind windows ----

class ClientArea : public QWidget {
public:
    explicit ClientArea(Window* w) : window_(w) { setAttribute(Qt::WA_OpaquePaintEvent); }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.fillRect(rect(), Qt::white);
        if (!window_->backing.isNull()) p.drawImage(0, 0, window_->backing);
    }
    void resizeEvent(QResizeEvent*) override {
        if (window_->painting) {
            window_->resizePending = true;
            return;
        }
        resizeBacking(window_);
    }

private:
    Window* window_;
};

class FrameWindow : public QMainWindow {
public:
    explicit FrameWindow(Window* w) : window_(w) {}

protected:
    void closeEvent(QCloseEvent* e) override {
        e->ignore();
        PostMessage(window_, WM_CLOSE, 0, 0);
    }

private:
    Window* window_;
};

class DialogWindow : public QDialog {
public:
    DialogWindow(Window* w, QWidget* parent) : QDialog(parent), window_(w) {}

    // Escape and the close box send IDCANCEL to the dialog procedure, as Windows does.
    void reject() override {
        if (window_->dialogProc) window_->dialogProc(window_, WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED), 0);
    }

private:
    Window* window_;
};

void resizeBacking(Window* w) {
    const QSize size = w->client->size();
    if (size == w->backing.size()) return;
    w->surface.reset();
    w->backing = QImage(size.isEmpty() ? QSize() : size, QImage::Format_RGB32);
    if (!w->backing.isNull()) w->backing.fill(Qt::white);
    w->surface = std::make_unique<RasterSurface>(&w->backing);
    InvalidateRect(w, nullptr, 1);
    SendMessage(w, WM_SIZE, 0, static_cast<LPARAM>((size.height() << 16) | (size.width() & 0xFFFF)));
}

QWidget* widgetOf(HWND hwnd) {
    if (!hwnd) return nullptr;
    return hwnd->kind == Window::Main ? hwnd->frame : hwnd->widget;
}

// ---- resources ----

HMENU LoadMenu(HINSTANCE instance, const char* name) {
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
    if ((d.style & DS_SETFONT) && d.faceName) {
        font = QFont(QString::fromUtf8(d.faceName), d.pointSize);
        font.setStyleHint(QFont::SansSerif);
    }
    return font;
}
}  // namespace

POINT dialogUnitsToPixels(const DialogTemplate& dialog, int x, int y) {
    const QFontMetrics fm(dialogFont(dialog));
    const int letters = fm.horizontalAdvance(QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"));
    const int baseX = (letters / 26 + 1) / 2;
    const int baseY = fm.height();
    return POINT{x * baseX / 4, y * baseY / 8};
}

// ---- windows and messages ----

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
    if (!menu && wc->lpszMenuName) menu = LoadMenu(instance ? instance : wc->hInstance, wc->lpszMenuName);

    auto* w = new Window;
    w->kind = Window::Main;
    w->proc = wc->lpfnWndProc;
    auto* frame = new FrameWindow(w);
    w->frame = frame;
    frame->setWindowTitle(QString::fromUtf8(windowName ? windowName : ""));
    if (menu) {
        QMenu* popup = nullptr;
        const char* popupName = nullptr;
        for (std::size_t i = 0; i < menu->count; ++i) {
            const MenuItemTemplate& item = menu->items[i];
            if (!popupName || std::strcmp(popupName, item.popup) != 0) {
                popupName = item.popup;
                popup = frame->menuBar()->addMenu(QString::fromUtf8(item.popup));
            }
            if (!item.text) {
                popup->addSeparator();
                continue;
            }
            QAction* action = popup->addAction(QString::fromUtf8(item.text));
            const int id = item.id;
            QObject::connect(action, &QAction::triggered, [w, id] { PostMessage(w, WM_COMMAND, MAKEWPARAM(static_cast<WORD>(id), 0), 0); });
        }
    }
    w->client = new ClientArea(w);
    w->widget = w->client;
    frame->setCentralWidget(w->client);
    frame->resize(width == CW_USEDEFAULT ? 800 : width, height == CW_USEDEFAULT ? 600 : height);
    if (x != CW_USEDEFAULT && y != CW_USEDEFAULT) frame->move(x, y);
    topWindows.push_back(w);
    if (w->proc(w, WM_CREATE, 0, 0) == -1) {
        DestroyWindow(w);
        return nullptr;
    }
    return w;
}

BOOL ShowWindow(HWND hwnd, int) {
    if (!hwnd || hwnd->kind != Window::Main) return 0;
    hwnd->frame->show();
    resizeBacking(hwnd);
    InvalidateRect(hwnd, nullptr, 1);
    return 1;
}

void UpdateWindow(HWND hwnd) {
    if (hwnd && hwnd->kind == Window::Main && hwnd->invalid) SendMessage(hwnd, WM_PAINT, 0, 0);
}

BOOL DestroyWindow(HWND hwnd) {
    if (!hwnd || hwnd->kind != Window::Main) return 0;
    SendMessage(hwnd, WM_DESTROY, 0, 0);
    std::erase(topWindows, hwnd);
    std::erase_if(posted, [hwnd](const MSG& m) { return m.hwnd == hwnd; });
    hwnd->frame->hide();
    hwnd->frame->deleteLater();
    hwnd->surface.reset();
    delete hwnd;
    return 1;
}

LRESULT DefWindowProc(HWND hwnd, UINT message, WPARAM, LPARAM) {
    if (message == WM_CLOSE) DestroyWindow(hwnd);
    if (message == WM_PAINT) {
        PAINTSTRUCT ps;
        BeginPaint(hwnd, &ps);
        EndPaint(hwnd, &ps);
    }
    return 0;
}

LRESULT SendMessage(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    if (!hwnd) return 0;
    if (hwnd->kind == Window::Main) return hwnd->proc(hwnd, message, wParam, lParam);
    if (hwnd->kind == Window::Dialog)
        return hwnd->dialogProc ? hwnd->dialogProc(hwnd, message, wParam, lParam) : 0;
    return controlMessage(hwnd, message, wParam, lParam);
}

BOOL PostMessage(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    posted.push_back(MSG{hwnd, message, wParam, lParam});
    return 1;
}

void PostQuitMessage(int exitCode) { PostMessage(nullptr, WM_QUIT, static_cast<WPARAM>(exitCode), 0); }

BOOL GetMessage(MSG* msg, HWND, UINT, UINT) {
    for (;;) {
        if (!posted.empty()) {
            *msg = posted.front();
            posted.pop_front();
            return msg->message != WM_QUIT;
        }
        for (Window* w : topWindows)
            if (w->invalid) {
                *msg = MSG{w, WM_PAINT, 0, 0};
                return 1;
            }
        if (!gui()) {
            *msg = MSG{nullptr, WM_QUIT, 0, 0};
            return 0;
        }
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    }
}

BOOL TranslateMessage(const MSG*) { return 0; }

LRESULT DispatchMessage(const MSG* msg) {
    if (!msg->hwnd) return 0;
    for (Window* w : topWindows)
        if (w == msg->hwnd) return SendMessage(msg->hwnd, msg->message, msg->wParam, msg->lParam);
    return 0;
}

BOOL PeekMessage(MSG*, HWND, UINT, UINT, UINT) {
    static QElapsedTimer since;
    if (!gui()) return 0;
    if (since.isValid() && since.elapsed() < 20) return 0;
    since.start();
    // What is drawn so far is shown; the painter goes on at the next line.
    for (Window* w : topWindows)
        if (w->painting) {
            w->surface->finish();
            w->client->update();
        }
    QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
    return 0;
}

void InvalidateRect(HWND hwnd, const RECT*, BOOL erase) {
    if (!hwnd || hwnd->kind != Window::Main) return;
    hwnd->invalid = true;
    if (erase) hwnd->erase = true;
}

HDC BeginPaint(HWND hwnd, PAINTSTRUCT* ps) {
    hwnd->painting = true;
    ps->fErase = hwnd->erase ? 1 : 0;
    if (hwnd->erase && !hwnd->backing.isNull()) {
        hwnd->surface->finish();
        hwnd->backing.fill(Qt::white);
    }
    hwnd->erase = false;
    hwnd->invalid = false;
    GetClientRect(hwnd, &ps->rcPaint);
    ps->hdc = CreateSurfaceDC(hwnd->backing.isNull() ? nullptr : hwnd->surface.get());
    return ps->hdc;
}

void EndPaint(HWND hwnd, const PAINTSTRUCT* ps) {
    DeleteDC(ps->hdc);
    hwnd->surface->finish();
    hwnd->painting = false;
    hwnd->client->update();
    if (hwnd->resizePending) {
        hwnd->resizePending = false;
        resizeBacking(hwnd);
    }
}

void GetClientRect(HWND hwnd, RECT* rect) {
    const QWidget* w = hwnd ? (hwnd->kind == Window::Main ? hwnd->client : hwnd->widget) : nullptr;
    *rect = w ? RECT{0, 0, w->width(), w->height()} : RECT{};
}

HWND GetActiveWindow() {
    if (!dialogStack.empty()) return dialogStack.back();
    return topWindows.empty() ? nullptr : topWindows.back();
}

// ---- dialogs and controls ----

FARPROC MakeProcInstance(FARPROC proc, HINSTANCE) { return proc; }
void FreeProcInstance(FARPROC) {}

namespace {

void notify(Window* dialog, Window* control, WORD code) {
    if (dialog->dialogProc)
        dialog->dialogProc(dialog, WM_COMMAND, MAKEWPARAM(static_cast<WORD>(control->id), code),
                           reinterpret_cast<LPARAM>(control));
}

Window* makeControl(Window* dialog, const DialogTemplate& d, const ControlTemplate& c) {
    auto control = std::make_unique<Window>();
    Window* ctl = control.get();
    ctl->kind = Window::Control;
    ctl->id = c.id;
    ctl->style = c.style;
    QWidget* parent = dialog->widget;
    const QString text = QString::fromUtf8(c.text ? c.text : "");
    if (sameName(c.className, "button")) {
        auto* b = new QPushButton(text, parent);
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
    ctl->widget->setGeometry(pos.x, pos.y, size.x, size.y);
    ctl->widget->setFont(dialogFont(d));
    dialog->children.push_back(std::move(control));
    return ctl;
}

QListWidget* listOf(HWND hwnd) {
    return hwnd && hwnd->controlKind == Window::List ? static_cast<QListWidget*>(hwnd->widget) : nullptr;
}

QString textOf(HWND hwnd) {
    if (!hwnd) return {};
    switch (hwnd->controlKind) {
        case Window::Edit: return static_cast<QLineEdit*>(hwnd->widget)->text();
        case Window::Button: return static_cast<QPushButton*>(hwnd->widget)->text();
        case Window::Static: return static_cast<QLabel*>(hwnd->widget)->text();
        default: return hwnd->widget ? hwnd->widget->windowTitle() : QString();
    }
}

void addSorted(QListWidget* list, const QString& text) {
    int row = 0;
    while (row < list->count() && QString::compare(list->item(row)->text(), text, Qt::CaseInsensitive) <= 0) ++row;
    list->insertItem(row, text);
}

}  // namespace

LRESULT controlMessage(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    QListWidget* list = listOf(hwnd);
    switch (message) {
        case WM_SETTEXT: {
            const QString text = QString::fromUtf8(reinterpret_cast<const char*>(lParam));
            if (hwnd->controlKind == Window::Edit) static_cast<QLineEdit*>(hwnd->widget)->setText(text);
            else if (hwnd->controlKind == Window::Static) static_cast<QLabel*>(hwnd->widget)->setText(text);
            else if (hwnd->controlKind == Window::Button) static_cast<QPushButton*>(hwnd->widget)->setText(text);
            return 1;
        }
        case WM_GETTEXT: return copyText(textOf(hwnd), reinterpret_cast<char*>(lParam), static_cast<int>(wParam));
        case EM_SETSEL:
            if (hwnd->controlKind == Window::Edit) {
                auto* e = static_cast<QLineEdit*>(hwnd->widget);
                const int start = static_cast<int>(wParam);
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
            if (hwnd->style & LBS_SORT) addSorted(list, QString::fromUtf8(reinterpret_cast<const char*>(lParam)));
            else list->addItem(QString::fromUtf8(reinterpret_cast<const char*>(lParam)));
            hwnd->quiet = false;
            return list->count() - 1;
        case LB_GETCOUNT: return list ? list->count() : LB_ERR;
        case LB_GETCURSEL: return list && list->currentRow() >= 0 ? list->currentRow() : LB_ERR;
        case LB_SETCURSEL:
            if (!list) return LB_ERR;
            hwnd->quiet = true;
            list->setCurrentRow(static_cast<int>(wParam));
            hwnd->quiet = false;
            return list->currentRow();
        case LB_GETTEXT:
            if (!list || static_cast<int>(wParam) >= list->count()) return LB_ERR;
            return copyText(list->item(static_cast<int>(wParam))->text(), reinterpret_cast<char*>(lParam), 256);
        default: return 0;
    }
}

int DialogBox(HINSTANCE instance, const char* templateName, HWND owner, DLGPROC proc) {
    const DialogTemplate* d = FindDialog(instance, templateName);
    if (!d || !gui()) return -1;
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
    widget.setFixedSize(size.x, size.y);
    const POINT pos = dialogUnitsToPixels(*d, d->x, d->y);
    const QWidget* origin = owner && owner->kind == Window::Main ? owner->client : ownerWidget;
    if (origin) widget.move(origin->mapToGlobal(QPoint(pos.x, pos.y)));

    dialogStack.push_back(&dialog);
    HWND firstControl = dialog.children.empty() ? nullptr : dialog.children.front().get();
    if (proc(&dialog, WM_INITDIALOG, reinterpret_cast<WPARAM>(firstControl), 0) && firstControl)
        SetFocus(firstControl);
    if (!dialog.ended) widget.exec();
    dialogStack.pop_back();
    dialog.widget = nullptr;
    return dialog.result;
}

BOOL EndDialog(HWND dialog, int result) {
    if (!dialog || dialog->kind != Window::Dialog) return 0;
    dialog->result = result;
    dialog->ended = true;
    static_cast<QDialog*>(dialog->widget)->done(result);
    return 1;
}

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
        if (text && max > 0) text[0] = '\0';
        return 0;
    }
    return static_cast<int>(controlMessage(c, WM_GETTEXT, static_cast<WPARAM>(max), reinterpret_cast<LPARAM>(text)));
}

int GetWindowTextLength(HWND hwnd) { return static_cast<int>(textOf(hwnd).toUtf8().size()); }

LRESULT SendDlgItemMessage(HWND dialog, int id, UINT message, WPARAM wParam, LPARAM lParam) {
    HWND c = GetDlgItem(dialog, id);
    return c ? controlMessage(c, message, wParam, lParam) : 0;
}

HWND SetFocus(HWND hwnd) {
    if (hwnd && hwnd->widget) hwnd->widget->setFocus();
    return nullptr;
}

int MessageBox(HWND owner, const char* text, const char* caption, UINT type) {
    if (!gui()) {
        std::fprintf(stderr, "%s: %s\n", program_invocation_short_name, text);
        return IDOK;
    }
    QMessageBox box(widgetOf(owner));
    box.setWindowTitle(QString::fromUtf8(caption ? caption : "Error"));
    box.setText(QString::fromUtf8(text));
    if ((type & 0xF0) == MB_ICONHAND) box.setIcon(QMessageBox::Critical);
    box.setStandardButtons(QMessageBox::Ok);
    box.exec();
    return IDOK;
}

int DlgDirList(HWND dialog, char* pathSpec, int listId, int staticPathId, UINT attributes) {
    std::string pathText = pathSpec ? pathSpec : "";
    for (char& ch : pathText)
        if (ch == '\\') ch = '/';
    const auto slash = pathText.find_last_of('/');
    const std::string dir = slash == std::string::npos ? "" : pathText.substr(0, slash + 1);
    std::string pattern = slash == std::string::npos ? pathText : pathText.substr(slash + 1);
    if (pattern.empty()) pattern = "*.*";
    if (!dir.empty() && ::chdir(dir.c_str()) != 0) return 0;
    DIR* d = ::opendir(".");
    if (!d) return 0;
    HWND list = GetDlgItem(dialog, listId);
    controlMessage(list, LB_RESETCONTENT, 0, 0);
    char cwd[4096];
    const bool haveCwd = ::getcwd(cwd, sizeof cwd) != nullptr;
    if ((attributes & DDL_DIRECTORY) && !(haveCwd && std::strcmp(cwd, "/") == 0))
        controlMessage(list, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>("[..]"));
    while (const dirent* e = ::readdir(d)) {
        if (e->d_name[0] == '.') continue;  // hidden, and "." and ".."
        struct stat st {};
        if (::stat(e->d_name, &st) != 0) continue;
        std::string item;
        if (S_ISDIR(st.st_mode)) {
            if (!(attributes & DDL_DIRECTORY)) continue;
            item = std::string("[") + e->d_name + "]";
        } else if (S_ISREG(st.st_mode) && dos::matchesPattern(e->d_name, pattern)) {
            item = e->d_name;
        } else {
            continue;
        }
        controlMessage(list, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(item.c_str()));
    }
    ::closedir(d);
    if (staticPathId) SetDlgItemText(dialog, staticPathId, haveCwd ? cwd : "");
    if (pathSpec) std::strcpy(pathSpec, pattern.c_str());  // never longer than what it held
    return 1;
}

BOOL DlgDirSelect(HWND dialog, char* out, int listId) {
    QListWidget* list = listOf(GetDlgItem(dialog, listId));
    out[0] = '\0';
    if (!list || !list->currentItem()) return 0;
    const QString text = list->currentItem()->text();
    if (text.size() >= 2 && text.startsWith('[') && text.endsWith(']')) {
        copyText(text.mid(1, text.size() - 2) + '/', out, 256);
        return 1;
    }
    copyText(text, out, 256);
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
std::unique_ptr<QMimeData> clipboardData;
bool clipboardOpen = false;
}  // namespace

BOOL OpenClipboard(HWND) {
    if (!gui() || clipboardOpen) return 0;
    clipboardOpen = true;
    return 1;
}

BOOL EmptyClipboard() {
    if (!clipboardOpen) return 0;
    clipboardData = std::make_unique<QMimeData>();
    return 1;
}

void* SetClipboardData(UINT format, void* data) {
    if (!clipboardOpen || !data) return nullptr;
    if (!clipboardData) clipboardData = std::make_unique<QMimeData>();
    if (format == CF_METAFILEPICT) {
        auto* block = static_cast<HGLOBAL>(data);
        METAFILEPICT pict;
        std::memcpy(&pict, block->bytes.data(), std::min(sizeof pict, block->bytes.size()));
        if (pict.hMF) {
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
    if (clipboardData) QGuiApplication::clipboard()->setMimeData(clipboardData.release());
    return 1;
}

}  // namespace win
