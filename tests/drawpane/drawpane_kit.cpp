#include "drawpane_kit.h"

#include <QApplication>
#include <QMessageBox>
#include <QPushButton>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>

namespace kit {

void writeFile(const std::string& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary);
    out << bytes;
}

std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

std::string dxfText(const std::vector<std::string>& lines, const std::string& eol) {
    std::string text;
    for (const auto& l : lines) text += l + eol;
    return text;
}

void RecordingSurface::moveTo(win::POINT p) { ops.push_back("M " + std::to_string(p.x) + " " + std::to_string(p.y)); }

void RecordingSurface::lineTo(win::POINT from, win::POINT to, const win::LOGPEN& pen, int widthPixels) {
    ops.push_back("L " + std::to_string(to.x) + " " + std::to_string(to.y));
    char colour[16];
    std::snprintf(colour, sizeof colour, "#%02x%02x%02x", pen.color & 0xFF, (pen.color >> 8) & 0xFF, (pen.color >> 16) & 0xFF);
    segments.push_back(std::to_string(from.x) + " " + std::to_string(from.y) + " " + std::to_string(to.x) + " " +
                       std::to_string(to.y) + " " + colour + " " + std::to_string(widthPixels));
}

void RecordingSurface::fillPolygon(const win::POINT*, int, win::COLORREF) { ++fills; }

void ensureQtApp() {
    if (QCoreApplication::instance()) return;
    if (!std::getenv("QT_QPA_PLATFORM")) ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    static int argc = 1;
    static char name[] = "drawpane_tests";
    static char* argv[] = {name, nullptr};
    new QApplication(argc, argv);  // lives as long as the test program
}

ModalScript::ModalScript(std::vector<Step> steps) : steps_(std::move(steps)), context_(std::make_unique<QObject>()) {
    schedule();
}

// A fresh single-shot timer each time: a step may open a nested event loop (a message box),
// in which a running timer would not fire again.
void ModalScript::schedule() {
    QTimer::singleShot(5, context_.get(), [this] { poll(); });
}

ModalScript::~ModalScript() = default;

void ModalScript::poll() {
    schedule();
    QWidget* modal = QApplication::activeModalWidget();
    if (!modal || modal == last_ || !modal->isVisible()) return;
    last_ = modal;
    if (next_ < steps_.size()) {
        steps_[next_++](modal, *this);
    } else if (qobject_cast<QMessageBox*>(modal)) {
        acceptMessage()(modal, *this);
    }
}

ModalScript::Step acceptMessage() {
    return [](QWidget* w, ModalScript& script) {
        auto* box = qobject_cast<QMessageBox*>(w);
        if (!box) return;
        script.messages.push_back(box->text().toStdString());
        box->accept();
    };
}

QRect boxOf(const QImage& image, QRgb colour) {
    QRect box;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (image.pixel(x, y) == colour) box |= QRect(x, y, 1, 1);
    return box;
}

}  // namespace kit

// LeakSanitizer: fontconfig keeps a few pattern blocks of its font configuration until the
// process ends (Qt's font database loads it for the dialogs); nothing else is suppressed.
extern "C" const char* __lsan_default_suppressions() { return "leak:libfontconfig.so\n"; }
