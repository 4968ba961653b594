// Test kit for DRAWPANE: scratch folders, DXF texts, a recording drawing target, a metafile
// decoder written from the file format, and the Qt application for the window tests.
#pragma once
#include <QImage>
#include <QPointer>
#include <QTimer>
#include <QWidget>
#include <memory>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "platform/win/gdi.h"
#include "tests/support/temp_dir.h"
#include "tests/drawpane/wmf_decoder.h"

namespace kit {

// The suite's scratch folder, its path as text.
struct TempDir {
    ::TempDir scratch;
    std::string path = scratch.path.string();
    std::string operator/(const std::string& name) const { return path + "/" + name; }
};

void writeFile(const std::string& path, const std::string& bytes);
std::string readFile(const std::string& path);

// Lines joined, each ended by eol.
std::string dxfText(const std::vector<std::string>& lines, const std::string& eol = "\r\n");

// A drawing target that records what it is asked: "M x y" for a move, "L x y" for a line to.
class RecordingSurface : public win::Surface {
public:
    void moveTo(win::POINT p) override;
    void lineTo(win::POINT from, win::POINT to, const win::LOGPEN& pen, int widthPixels) override;
    void fillPolygon(const win::POINT* points, int count, win::COLORREF color) override;
    std::vector<std::string> ops;
    std::vector<std::string> segments;  // "x0 y0 x1 y1 #rrggbb w"
    int fills = 0;
};

// The Qt application (offscreen platform unless a display is wanted), made once.
void ensureQtApp();
// Runs one step on each modal widget (dialog or message box) that opens, in order, from inside
// its own event loop; a message box met when no step is left is accepted and noted.
class ModalScript {
public:
    using Step = std::function<void(QWidget*, ModalScript&)>;
    explicit ModalScript(std::vector<Step> steps = {});
    ~ModalScript();
    std::vector<std::string> messages;  // texts of the message boxes accepted
    std::size_t stepsDone() const { return next_; }

private:
    void poll();
    std::vector<Step> steps_;
    std::size_t next_ = 0;
    QPointer<QWidget> last_;
    void schedule();
    std::unique_ptr<QObject> context_;  // owns the pending poll
};
// A step that accepts a message box.
ModalScript::Step acceptMessage();

// The box of the pixels of one colour (empty when there is none).
QRect boxOf(const QImage& image, QRgb colour);

}  // namespace kit
