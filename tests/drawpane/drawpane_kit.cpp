#include "drawpane_kit.h"

#include <QApplication>
#include <QMessageBox>
#include <QPushButton>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace kit {

TempDir::TempDir() {
    char name[] = "/tmp/drawpane-test-XXXXXX";
    if (!::mkdtemp(name)) throw std::runtime_error("mkdtemp failed");
    path = name;
}

TempDir::~TempDir() {
    std::error_code ec;
    std::filesystem::remove_all(path, ec);
}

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

namespace {
std::uint16_t u16(const std::string& b, std::size_t at) {
    return static_cast<std::uint16_t>(static_cast<unsigned char>(b[at]) | (static_cast<unsigned char>(b[at + 1]) << 8));
}
std::uint32_t u32(const std::string& b, std::size_t at) { return u16(b, at) | (static_cast<std::uint32_t>(u16(b, at + 2)) << 16); }
}  // namespace

WmfFile decodeWmf(const std::string& bytes) {
    WmfFile f;
    std::size_t at = 0;
    if (bytes.size() >= 22 && u32(bytes, 0) == 0x9AC6CDD7u) at = 22;  // placeable header
    if (bytes.size() < at + 18) return f;
    f.type = u16(bytes, at);
    f.headerSize = u16(bytes, at + 2);
    f.version = u16(bytes, at + 4);
    f.sizeWords = u32(bytes, at + 6);
    f.objects = u16(bytes, at + 10);
    f.maxRecord = u32(bytes, at + 12);
    at += 18;
    while (at + 6 <= bytes.size()) {
        const std::uint32_t size = u32(bytes, at);
        if (size < 3 || at + 2 * static_cast<std::size_t>(size) > bytes.size()) return f;
        WmfRecord r{u16(bytes, at + 4), {}};
        for (std::uint32_t k = 3; k < size; ++k) r.params.push_back(static_cast<std::int16_t>(u16(bytes, at + 2 * k)));
        f.records.push_back(r);
        at += 2 * static_cast<std::size_t>(size);
        if (r.function == 0) {
            f.ok = at == bytes.size();
            return f;
        }
    }
    return f;
}

std::vector<std::string> drawingOps(const WmfFile& wmf) {
    std::vector<std::string> ops;
    for (const WmfRecord& r : wmf.records) {
        if ((r.function == 0x0214 || r.function == 0x0213) && r.params.size() == 2)
            ops.push_back(std::string(r.function == 0x0214 ? "M " : "L ") + std::to_string(r.params[1]) + " " +
                          std::to_string(r.params[0]));
    }
    return ops;
}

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
void ModalScript::schedule() { QTimer::singleShot(5, context_.get(), [this] { poll(); }); }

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

}  // namespace kit

// LeakSanitizer: fontconfig keeps a few pattern blocks of its font configuration until the
// process ends (Qt's font database loads it for the dialogs); nothing else is suppressed.
extern "C" const char* __lsan_default_suppressions() { return "leak:libfontconfig.so\n"; }
