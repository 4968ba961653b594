// The viewer window, its menu, dialogs and exports, on Qt's offscreen platform.
#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMainWindow>
#include <QMenuBar>
#include <QMimeData>
#include <QPushButton>
#include <QTest>
#include <filesystem>
#include <unistd.h>

#include "drawpane/dxf_reader.h"
#include "drawpane/viewer.h"
#include "drawpane_kit.h"
#include "platform/win/qt_window.h"

namespace {

using namespace win;
using drawpane::viewer;
using Ops = std::vector<std::string>;
using Step = kit::ModalScript::Step;

// Extents 0..1000 x 0..1000 after widening, and two lines through the middle.
std::string crossDxf(const char* x = "500") {
    return kit::dxfText({"  0", "SECTION", "  2", "HEADER", "  9", "$EXTMIN", " 10", "0", " 20", "500", "  9",
                         "$EXTMAX", " 10", "1000", " 20", "500", "  0", "ENDSEC", "  0", "SECTION", "  2",
                         "ENTITIES", "  0", "LINE", " 10", "0", " 20", "500", " 11", "1000", " 21", "500", "  0",
                         "LINE", " 10", x, " 20", "0", " 11", x, " 21", "1000", "  0", "ENDSEC", "  0", "EOF"});
}

Ops opsOf(HMETAFILE mf) {
    if (!mf) return {};
    const auto bits = GetMetaFileBits(mf);
    return kit::drawingOps(kit::decodeWmf(std::string(bits.begin(), bits.end())));
}

int darkPixels(const QImage& image) {
    int n = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) n += qGray(image.pixel(x, y)) < 128;
    return n;
}

// A dark pixel at (x, y) or next to it (rounding of the mapping).
bool darkAt(const QImage& image, int x, int y) {
    for (int dy = -1; dy <= 1; ++dy)
        for (int dx = -1; dx <= 1; ++dx)
            if (image.valid(x + dx, y + dy) && qGray(image.pixel(x + dx, y + dy)) < 128) return true;
    return false;
}

template <class W>
W* control(int id) {
    return static_cast<W*>(widgetOf(GetDlgItem(GetActiveWindow(), id)));
}

// Steps acting on the dialog that is open, as a user would.
Step inDialog(std::function<void()> act) {
    return [act](QWidget*, kit::ModalScript&) { act(); };
}
void click(int id) { QTest::mouseClick(control<QPushButton>(id), Qt::LeftButton); }
void typeName(const std::string& text, int id = drawpane::idNameEdit) {
    auto* e = control<QLineEdit>(id);
    e->clear();
    QTest::keyClicks(e, QString::fromStdString(text));
}
std::string editText(int id) { return control<QLineEdit>(id)->text().toStdString(); }
std::vector<std::string> listItems() {
    std::vector<std::string> items;
    auto* l = control<QListWidget>(drawpane::idFileList);
    for (int i = 0; i < l->count(); ++i) items.push_back(l->item(i)->text().toStdString());
    return items;
}
// A double click on the current item, as the mouse gives it (press, release, double click).
void doubleClickCurrent() {
    auto* l = control<QListWidget>(drawpane::idFileList);
    const QPoint at = l->visualItemRect(l->currentItem()).center();
    QTest::mouseClick(l->viewport(), Qt::LeftButton, {}, at);
    QTest::mouseDClick(l->viewport(), Qt::LeftButton, {}, at);
}
void choose(const std::string& item) {
    auto* l = control<QListWidget>(drawpane::idFileList);
    const auto found = l->findItems(QString::fromStdString(item), Qt::MatchExactly);
    ASSERT_EQ(found.size(), 1) << item;
    l->setCurrentItem(found[0]);  // as a click or an arrow key selects it
}

class Viewer : public testing::Test {
protected:
    void SetUp() override {
        kit::ensureQtApp();
        oldCwd_ = std::filesystem::current_path();
        std::filesystem::current_path(dir.path);
        if (viewer.currentPicture) DeleteMetaFile(viewer.currentPicture);
        viewer = drawpane::ViewerState{};
        viewer.instance = &drawpane::drawpaneModule;
        drawpane::extents = {};
        static const bool registered = [] {
            const WNDCLASS wc{0, drawpane::DRAWPANEWNDPROC, 0, 0, &drawpane::drawpaneModule, IDI_APPLICATION,
                              IDC_ARROW, WHITE_BRUSH, "drawpaneMenu", "drawpane"};
            return RegisterClass(&wc) != 0;
        }();
        ASSERT_TRUE(registered);
        hwnd = CreateWindow("drawpane", "Windows DXF Viewer", WS_OVERLAPPEDWINDOW, CW_USEDEFAULT, CW_USEDEFAULT, 640,
                            480, nullptr, LoadMenu(viewer.instance, "drawpaneMenu"), viewer.instance, nullptr);
        ASSERT_NE(hwnd, nullptr);
        ShowWindow(hwnd, SW_SHOWNORMAL);
        QApplication::processEvents();
        UpdateWindow(hwnd);
    }
    void TearDown() override {
        if (hwnd) {
            DestroyWindow(hwnd);
            MSG m;
            while (GetMessage(&m, nullptr, 0, 0)) {}  // up to the quit message of WM_DESTROY
        }
        std::filesystem::current_path(oldCwd_);
    }
    void command(int id, std::vector<Step> steps = {}) {
        const std::size_t expected = steps.size();
        kit::ModalScript script(std::move(steps));
        SendMessage(hwnd, WM_COMMAND, MAKEWPARAM(static_cast<WORD>(id), 0), 0);
        messages.insert(messages.end(), script.messages.begin(), script.messages.end());
        EXPECT_EQ(script.stepsDone(), expected) << "command " << id;
    }
    // Delivers the pending paint, as the message loop does (message boxes accepted and noted).
    void paint() {
        kit::ModalScript script;
        UpdateWindow(hwnd);
        messages.insert(messages.end(), script.messages.begin(), script.messages.end());
    }
    const QImage& shown() const { return hwnd->backing; }
    RECT client() const {
        RECT rc;
        GetClientRect(hwnd, &rc);
        return rc;
    }
    // Opens the DXF dialog and picks `name` from its list with Open.
    void readDxf(const std::string& name) {
        command(drawpane::cmdReadDxf, {inDialog([name] {
                    choose(name);
                    click(drawpane::idOpen);
                })});
        paint();
    }

    kit::TempDir dir;
    HWND hwnd = nullptr;
    std::vector<std::string> messages;

private:
    std::filesystem::path oldCwd_;
};

TEST_F(Viewer, StartsWhiteAndReadDxfDrawsTheFileOnceThenReplays) {
    EXPECT_FALSE(viewer.pictureLoaded);
    EXPECT_EQ(darkPixels(shown()), 0);
    kit::writeFile(dir / "PART.DXF", crossDxf());
    kit::writeFile(dir / "notes.txt", "x");
    kit::writeFile(dir / ".hidden.dxf", "x");
    std::filesystem::create_directory(dir / "sub");
    std::vector<std::string> items;
    std::string pathShown, nameShown, nameAfterChoice;
    command(drawpane::cmdReadDxf, {inDialog([&] {
                items = listItems();
                pathShown = editText(drawpane::idPathEdit);
                nameShown = editText(drawpane::idNameEdit);
                choose("PART.DXF");
                nameAfterChoice = editText(drawpane::idNameEdit);
                click(drawpane::idOpen);
            })});
    // *.dxf lists PART.DXF; subdirectories as [name]; hidden files and others left out.
    EXPECT_EQ(items, (std::vector<std::string>{"[..]", "[sub]", "PART.DXF"}));
    EXPECT_EQ(pathShown, std::filesystem::current_path().string());
    EXPECT_EQ(nameShown, "*.dxf");
    EXPECT_EQ(nameAfterChoice, "PART.DXF");
    EXPECT_EQ(std::string(viewer.dxfPath), pathShown + "/PART.DXF");
    EXPECT_TRUE(viewer.pictureLoaded);
    EXPECT_EQ(viewer.paintAction, drawpane::paintReadDxf);

    paint();
    EXPECT_EQ(viewer.paintAction, drawpane::paintReplay);
    EXPECT_EQ(opsOf(viewer.currentPicture), (Ops{"M 0 500", "L 1000 500", "M 500 1000", "L 500 0"}));
    const RECT rc = client();
    EXPECT_TRUE(darkAt(shown(), rc.right / 2, rc.bottom / 4)) << rc.right << " " << rc.bottom << " " << shown().width();
    EXPECT_TRUE(darkAt(shown(), rc.right / 4, rc.bottom / 2));
    const QImage drawn = shown().copy();

    // ReDraw replays the picture; the file is not read again.
    std::filesystem::remove(dir / "PART.DXF");
    command(drawpane::cmdRedraw);
    paint();
    EXPECT_EQ(shown(), drawn);
    EXPECT_EQ(opsOf(viewer.currentPicture).size(), 4u);
}

TEST_F(Viewer, ReadDxfThenCancelReadsTheFileChosenBefore) {
    // With none chosen before: an empty picture.
    command(drawpane::cmdReadDxf, {inDialog([] { click(drawpane::idCancel); })});
    paint();
    EXPECT_EQ(opsOf(viewer.currentPicture), Ops{});
    EXPECT_EQ(darkPixels(shown()), 0);

    kit::writeFile(dir / "a.dxf", crossDxf("500"));
    readDxf("a.dxf");
    kit::writeFile(dir / "a.dxf", crossDxf("250"));
    command(drawpane::cmdReadDxf, {inDialog([] { click(drawpane::idCancel); })});
    paint();
    EXPECT_EQ(opsOf(viewer.currentPicture), (Ops{"M 0 500", "L 1000 500", "M 250 1000", "L 250 0"}));
    const RECT rc = client();
    EXPECT_FALSE(darkAt(shown(), rc.right / 2, rc.bottom / 4));  // erased: the old line is gone
    EXPECT_TRUE(darkAt(shown(), rc.right / 4, rc.bottom / 4));
}

TEST_F(Viewer, FileDialogPatternsPathsAndDirectories) {
    std::filesystem::create_directories(dir / "cad/sub");
    for (const char* f : {"cad/A.DWG", "cad/b.dwg", "cad/c.dxf", "cad/sub/d.DWG"}) kit::writeFile(dir / f, "x");
    const std::string cad = std::filesystem::canonical(dir / "cad").string();
    std::vector<std::string> listed, inSub;
    std::string pathShown, nameShown, afterDirectory, afterNoName, afterLong, typedPath;
    command(drawpane::cmdReadDxf, {inDialog([&] {
                             // A typed pattern with a Linux path lists that folder with it.
                             typeName(cad + "/*.DWG");
                             click(drawpane::idOpen);
                             listed = listItems();
                             pathShown = editText(drawpane::idPathEdit);
                             nameShown = editText(drawpane::idNameEdit);
                             typedPath = viewer.patternPath;
                             // A directory chosen later gets the pattern appended.
                             choose("[sub]");
                             afterDirectory = editText(drawpane::idNameEdit);
                             doubleClickCurrent();
                             inSub = listItems();
                             typeName("");
                             click(drawpane::idOpen);  // "No filename specified." follows
                         }),
                         kit::acceptMessage(),
                         inDialog([&] {
                             afterNoName = editText(drawpane::idNameEdit);
                             typeName("abcdefghijklmn.*");  // a pattern of 16 characters
                             click(drawpane::idOpen);
                         }),
                         kit::acceptMessage(),
                         inDialog([&] {
                             afterLong = editText(drawpane::idNameEdit);
                             click(drawpane::idCancel);
                         })});
    EXPECT_EQ(listed, (std::vector<std::string>{"[..]", "[sub]", "A.DWG", "b.dwg"}));
    EXPECT_EQ(pathShown, cad);
    EXPECT_EQ(nameShown, "*.DWG");
    EXPECT_EQ(std::string(viewer.dxfPattern), "*.DWG");
    EXPECT_EQ(typedPath, cad + "/");
    EXPECT_EQ(std::string(viewer.patternPath), "sub/");  // the double-clicked directory
    EXPECT_EQ(afterDirectory, "sub/*.DWG");
    EXPECT_EQ(inSub, (std::vector<std::string>{"[..]", "d.DWG"}));
    ASSERT_EQ(messages.size(), 2u);
    EXPECT_EQ(messages[0], "No filename specified.");
    EXPECT_NE(messages[1].find("13"), std::string::npos);
    EXPECT_EQ(afterNoName, "");  // the dialog stayed open
    EXPECT_EQ(afterLong, "abcdefghijklmn.*");
    EXPECT_EQ(std::string(viewer.dxfPattern), "*.DWG");  // the refused pattern was not taken
    EXPECT_EQ(std::string(viewer.dxfPath), "");
}

TEST_F(Viewer, DoubleClickOnAFileOpensIt) {
    kit::writeFile(dir / "one.dxf", crossDxf());
    command(drawpane::cmdReadDxf, {inDialog([] {
                choose("one.dxf");
                doubleClickCurrent();
            })});
    EXPECT_EQ(std::string(viewer.dxfPath), std::filesystem::current_path().string() + "/one.dxf");
}

TEST_F(Viewer, DrawToMetafileWritesThePictureOnlyWithWrite) {
    // Before any picture: an empty metafile, no failure.
    command(drawpane::cmdDrawToMetafile, {inDialog([] {
                typeName("empty.wmf", drawpane::idMetafileName);
                click(drawpane::idWrite);
            })});
    EXPECT_EQ(viewer.paintAction, drawpane::paintWriteMetafile);
    paint();
    const kit::WmfFile empty = kit::decodeWmf(kit::readFile(dir / "empty.wmf"));
    EXPECT_TRUE(empty.ok);
    EXPECT_EQ(empty.records.size(), 1u);

    kit::writeFile(dir / "p.dxf", crossDxf());
    readDxf("p.dxf");
    std::string nameShown;
    command(drawpane::cmdDrawToMetafile, {inDialog([&] {
                nameShown = editText(drawpane::idMetafileName);
                typeName("out", drawpane::idMetafileName);  // no extension is added
                click(drawpane::idWrite);
            })});
    EXPECT_EQ(nameShown, "empty.wmf");
    paint();
    const auto bits = GetMetaFileBits(viewer.currentPicture);
    EXPECT_EQ(kit::readFile(dir / "out"), std::string(bits.begin(), bits.end()));
    // That paint did not validate the window: the next one replays the picture.
    EXPECT_TRUE(hwnd->invalid);
    paint();
    EXPECT_FALSE(hwnd->invalid);
    EXPECT_GT(darkPixels(shown()), 0);

    command(drawpane::cmdDrawToMetafile, {inDialog([] {
                typeName("cancelled.wmf", drawpane::idMetafileName);
                click(drawpane::idNameCancel);
            })});
    EXPECT_EQ(viewer.paintAction, drawpane::paintReplay);
    paint();
    EXPECT_FALSE(std::filesystem::exists(dir / "cancelled.wmf"));
    EXPECT_EQ(std::string(viewer.metafileName), "out");

    // A name that cannot be written says so and leaves what is there.
    std::filesystem::create_directory(dir / "folder");
    command(drawpane::cmdDrawToMetafile, {inDialog([] {
                typeName("folder", drawpane::idMetafileName);
                click(drawpane::idWrite);
            })});
    paint();
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_NE(messages[0].find("Cannot write \"folder\""), std::string::npos);
    EXPECT_TRUE(std::filesystem::is_directory(dir / "folder"));
}

TEST_F(Viewer, DrawToClipboardOffersTheMetafileAndTheSameBitmap) {
    // Before any picture: an empty metafile on the clipboard.
    command(drawpane::cmdDrawToClipboard);
    const QMimeData* data = QGuiApplication::clipboard()->mimeData();
    ASSERT_NE(data, nullptr);
    ASSERT_TRUE(data->hasFormat("image/x-wmf"));
    EXPECT_EQ(kit::decodeWmf(data->data("image/x-wmf").toStdString()).records.size(), 1u);

    kit::writeFile(dir / "p.dxf", crossDxf());
    readDxf("p.dxf");
    command(drawpane::cmdDrawToClipboard);
    EXPECT_EQ(viewer.paintAction, drawpane::paintAfterClipboard);
    data = QGuiApplication::clipboard()->mimeData();
    ASSERT_NE(data, nullptr);
    const kit::WmfFile wmf = kit::decodeWmf(data->data("image/x-wmf").toStdString());
    EXPECT_TRUE(wmf.ok);
    EXPECT_EQ(kit::drawingOps(wmf), opsOf(viewer.currentPicture));
    ASSERT_TRUE(data->hasImage());
    const QImage image = qvariant_cast<QImage>(data->imageData()).convertToFormat(QImage::Format_RGB32);
    EXPECT_EQ(image.size(), shown().size());
    EXPECT_EQ(image, shown());

    // The clipboard's copy is its own: the window repaints from the picture whatever happens to it.
    QGuiApplication::clipboard()->clear();
    paint();
    EXPECT_EQ(viewer.paintAction, drawpane::paintReplay);
    EXPECT_EQ(opsOf(viewer.currentPicture).size(), 4u);
    EXPECT_GT(darkPixels(shown()), 0);
}

TEST_F(Viewer, ReadMetafileShowsTheFileAndCancelLoadsItAgain) {
    // A damaged metafile as the first picture: one box naming it, the window stays white.
    kit::writeFile(dir / "first.wmf", std::string("\1\0\x09\0\0\3\x30\0\0\0\0\0\5\0\0\0\0\0\xff\xff", 20));
    command(drawpane::cmdReadMetafile, {inDialog([] {
                choose("first.wmf");
                click(drawpane::idOpen);
            })});
    paint();
    ASSERT_EQ(messages, (std::vector<std::string>{"Cannot open \"" + std::filesystem::current_path().string() +
                                                  "/first.wmf\": not a readable Windows metafile (damaged)."}));
    EXPECT_EQ(viewer.currentPicture, nullptr);
    EXPECT_EQ(darkPixels(shown()), 0);
    messages.clear();

    kit::writeFile(dir / "p.dxf", crossDxf());
    readDxf("p.dxf");
    HMETAFILE w = CopyMetaFile(viewer.currentPicture, (dir / "pic.wmf").c_str());
    DeleteMetaFile(w);
    const QImage drawn = shown().copy();
    std::filesystem::create_directory(dir / "more");
    std::string afterDirectory;
    command(drawpane::cmdReadMetafile, {inDialog([&] {
                choose("[more]");
                afterDirectory = editText(drawpane::idNameEdit);
                choose("pic.wmf");
                click(drawpane::idOpen);
            })});
    EXPECT_EQ(afterDirectory, "more/*.wmf");
    EXPECT_EQ(viewer.paintAction, drawpane::paintLoadMetafile);
    paint();
    EXPECT_EQ(shown(), drawn);

    EXPECT_EQ(messages, std::vector<std::string>{});
    EXPECT_EQ(hwnd->frame->windowTitle().toStdString(), "Windows DXF Viewer - pic.wmf");

    // Cancel loads the file chosen before again: here it is now damaged, so a box says so and
    // the window keeps its picture.
    kit::writeFile(dir / "pic.wmf", kit::readFile(dir / "pic.wmf").substr(0, 30));
    command(drawpane::cmdReadMetafile, {inDialog([] { click(drawpane::idCancel); })});
    paint();
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_NE(messages[0].find("pic.wmf\": not a readable Windows metafile (damaged)."), std::string::npos) << messages[0];
    EXPECT_EQ(opsOf(viewer.currentPicture).size(), 4u);
    paint();
    EXPECT_EQ(shown(), drawn);
}

TEST_F(Viewer, ResizingStretchesThePictureInBothDirections) {
    kit::writeFile(dir / "p.dxf", crossDxf("250"));
    readDxf("p.dxf");
    auto* frame = static_cast<QMainWindow*>(widgetOf(hwnd));
    for (const QSize size : {QSize(900, 300), QSize(300, 700)}) {
        frame->resize(size);
        QApplication::processEvents();
        paint();
        const RECT rc = client();
        ASSERT_EQ(shown().size(), QSize(rc.right, rc.bottom));
        // The horizontal line at half the height, the vertical one at a quarter of the width.
        EXPECT_TRUE(darkAt(shown(), rc.right * 3 / 4, rc.bottom / 2)) << rc.right << "x" << rc.bottom;
        EXPECT_TRUE(darkAt(shown(), rc.right / 4, rc.bottom / 4)) << rc.right << "x" << rc.bottom;
        EXPECT_FALSE(darkAt(shown(), rc.right / 2, rc.bottom / 4)) << rc.right << "x" << rc.bottom;
    }
}

TEST_F(Viewer, AboutBoxAndDialogResources) {
    std::string title, firstLine;
    QSize size;
    bool inside = true;
    command(drawpane::cmdAbout, {[&](QWidget* w, kit::ModalScript&) {
                title = w->windowTitle().toStdString();
                size = w->size();
                const auto labels = w->findChildren<QLabel*>();
                if (!labels.empty()) firstLine = labels.front()->text().toStdString();
                for (QWidget* c : w->findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
                    inside = inside && QRect(QPoint(0, 0), w->size()).contains(c->geometry());
                click(IDOK);
            }});
    EXPECT_EQ(title, "About DrawPane");
    EXPECT_EQ(firstLine, "DrawPane - A Windows DXF Viewer");
    EXPECT_TRUE(inside);
    const DialogTemplate* about = FindDialog(viewer.instance, "aboutbox");  // names are case-insensitive
    ASSERT_NE(about, nullptr);
    const POINT px = dialogUnitsToPixels(*about, about->cx, about->cy);
    EXPECT_EQ(size, QSize(px.x, px.y));
    // Dialog units: a quarter of the average letter width across, an eighth of the height down.
    const POINT four = dialogUnitsToPixels(*about, 4, 8);
    const QFontMetrics fm(QFont("Helv", 8));
    EXPECT_NEAR(four.x, fm.averageCharWidth(), 2);
    EXPECT_EQ(four.y, fm.height());

    // The file dialog's controls lie inside it, the list left of the edits.
    bool fileInside = true;
    command(drawpane::cmdReadDxf, {[&](QWidget* w, kit::ModalScript&) {
                EXPECT_EQ(w->windowTitle().toStdString(), "Select DXF File");
                for (QWidget* c : w->findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
                    fileInside = fileInside && QRect(QPoint(0, 0), w->size()).contains(c->geometry());
                EXPECT_LT(control<QListWidget>(drawpane::idFileList)->geometry().right(),
                          control<QLineEdit>(drawpane::idNameEdit)->geometry().left());
                EXPECT_TRUE(control<QPushButton>(drawpane::idOpen)->isDefault());
                click(drawpane::idCancel);
            }});
    EXPECT_TRUE(fileInside);
}

TEST_F(Viewer, MenuCommandsReachTheWindowAndExitEndsTheLoop) {
    auto* frame = static_cast<QMainWindow*>(widgetOf(hwnd));
    std::vector<std::string> menu;
    for (QAction* popup : frame->menuBar()->actions()) {
        menu.push_back(popup->text().toStdString());
        for (QAction* item : popup->menu()->actions()) menu.push_back(item->isSeparator() ? "-" : item->text().toStdString());
    }
    EXPECT_EQ(menu, (std::vector<std::string>{"&File", "Read &DXF...", "Read Metafile...", "-", "E&xit", "A&bout",
                                              "&Draw", "&ReDraw", "Draw to &Metafile", "Draw to &Clipboard", "&View",
                                              "&Lines and polylines", "&Whole drawing", "-", "&Keep proportions", "&Fit",
                                              "Zoom &in", "Zoom &out"}));
    // Choosing E&xit posts its command; dispatched it destroys the window and ends the loop.
    for (QAction* item : frame->menuBar()->actions()[0]->menu()->actions())
        if (item->text() == "E&xit") item->trigger();
    kit::writeFile(dir / "p.dxf", crossDxf());
    viewer.currentPicture = CloseMetaFile(CreateMetaFile(nullptr));
    MSG msg;
    ASSERT_TRUE(GetMessage(&msg, nullptr, 0, 0));
    EXPECT_EQ(msg.message, WM_COMMAND);
    EXPECT_EQ(LOWORD(msg.wParam), drawpane::cmdExit);
    DispatchMessage(&msg);
    hwnd = nullptr;
    EXPECT_EQ(viewer.currentPicture, nullptr);
    EXPECT_FALSE(GetMessage(&msg, nullptr, 0, 0));
    EXPECT_EQ(msg.message, WM_QUIT);
    EXPECT_EQ(msg.wParam, 0u);
}

}  // namespace
