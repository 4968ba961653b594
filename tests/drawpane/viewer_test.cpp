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
#include <QStatusBar>
#include <QTest>
#include <QTimer>
#include <QUrl>
#include <QWheelEvent>
#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include "drawpane/dxf_reader.h"
#include "drawpane/dwg_whole.h"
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
    // The header gives both extents the same y, 500, so the box has no height until the reader
    // widens it. The first line is horizontal at y 500; x is the text of both ends of the second
    // one, so crossDxf("250") puts the vertical line a quarter of the way across. Tests tell files
    // apart by that x.
    return kit::dxfText({"  0", "SECTION", "  2", "HEADER", "  9", "$EXTMIN", " 10", "0", " 20", "500", "  9",
                         "$EXTMAX", " 10", "1000", " 20", "500", "  0", "ENDSEC", "  0", "SECTION", "  2",
                         "ENTITIES", "  0", "LINE", " 10", "0", " 20", "500", " 11", "1000", " 21", "500", "  0",
                         "LINE", " 10", x, " 20", "0", " 11", x, " 21", "1000", "  0", "ENDSEC", "  0", "EOF"});
}

// Turns a picture into readable strings such as "M 500 1000" by going through its metafile bytes.
// A null handle gives an empty list, the same as a picture without drawing records, so a test that
// must tell the two apart compares the handle with nullptr.
Ops opsOf(HMETAFILE mf) {
    if (!mf) return {};
    const auto bits = GetMetaFileBits(mf);
    return kit::drawingOps(kit::decodeWmf(std::string(bits.begin(), bits.end())));
}

// Counts pixels whose grey value is below 128; the comparison adds 0 or 1 for each. On the dark
// ground of the whole drawing the ground itself counts too, so tests there look for a colour or
// for pixels that differ from a corner.
int darkPixels(const QImage& image) {
    int n = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) n += qGray(image.pixel(x, y)) < 128;
    return n;
}

// A dark pixel at (x, y) or next to it (rounding of the mapping).
bool darkAt(const QImage& image, int x, int y) {
    // Looks at the 3 x 3 block around the point, with valid() dropping neighbours outside the
    // image so that points on the border can be asked for. EXPECT_FALSE(darkAt(...)) therefore
    // demands that the whole block is free of dark pixels.
    for (int dy = -1; dy <= 1; ++dy)
        for (int dx = -1; dx <= 1; ++dx)
            if (image.valid(x + dx, y + dy) && qGray(image.pixel(x + dx, y + dy)) < 128) return true;
    return false;
}

// Finds the control through the active window, so it has to be called from a script step while the
// dialog is open. The cast is unchecked: W must be the widget class that really stands behind the
// id.
template <class W>
W* control(int id) {
    return static_cast<W*>(widgetOf(GetDlgItem(GetActiveWindow(), id)));
}

// Steps acting on the dialog that is open, as a user would.
Step inDialog(std::function<void()> act) {
    // Drops the two arguments a step gets, for actions that find their controls by id. The action
    // is copied, but locals it captures by reference must live until command() returns, which they
    // do because SendMessage runs the dialog to its end.
    return [act](QWidget*, kit::ModalScript&) { act(); };
}
void click(int id) { QTest::mouseClick(control<QPushButton>(id), Qt::LeftButton); }
void typeName(const std::string& text, int id = drawpane::idNameEdit) {
    auto* e = control<QLineEdit>(id);
    // Cleared first because key clicks are added at the cursor, and the field may open with a
    // pattern such as "*.dxf;*.dwg" in it. An empty text thus leaves an empty field.
    e->clear();
    QTest::keyClicks(e, QString::fromStdString(text));
}
std::string editText(int id) { return control<QLineEdit>(id)->text().toStdString(); }
// Gives the texts as displayed, which can differ from the names on disk where a name has bytes
// that cannot be shown.
std::vector<std::string> listItems() {
    std::vector<std::string> items;
    auto* l = control<QListWidget>(drawpane::idFileList);
    for (int i = 0; i < l->count(); ++i) items.push_back(l->item(i)->text().toStdString());
    return items;
}
// A double click on the current item, as the mouse gives it (press, release, double click).
void doubleClickCurrent() {
    // The current item must exist, so choose() comes first. The events go to the viewport because
    // that is the widget in which a Qt item view receives the mouse, and visualItemRect uses its
    // coordinates.
    auto* l = control<QListWidget>(drawpane::idFileList);
    const QPoint at = l->visualItemRect(l->currentItem()).center();
    QTest::mouseClick(l->viewport(), Qt::LeftButton, {}, at);
    QTest::mouseDClick(l->viewport(), Qt::LeftButton, {}, at);
}
// Selects by the exact shown text, brackets of directories included. The ASSERT leaves this helper
// alone, not the test: a missing item is reported and the rest of the step still runs, so the
// dialog is still closed by the click that follows.
void choose(const std::string& item) {
    auto* l = control<QListWidget>(drawpane::idFileList);
    const auto found = l->findItems(QString::fromStdString(item), Qt::MatchExactly);
    ASSERT_EQ(found.size(), 1) << item;
    l->setCurrentItem(found[0]);  // as a click or an arrow key selects it
}

// A reader standing in for the DXF reader where a test needs a result the file alone does not
// give: it draws a diagonal (as a reading stopped part way has drawn something) and reports.
struct FakeReading {
    // The test sets result, cause, drawn and skipped before a read; cause is an errno value such
    // as EIO and goes with dxfReadFailed or dxfNotOpened. The reader fills calls and whole, which
    // the test looks at afterwards.
    int result = drawpane::dxfRead;
    int cause = 0;
    long drawn = 0;
    long skipped = 0;
    int calls = 0;
    bool whole = false;
};
// Global because the reader's parameters leave no place for data of the test. SetUp resets it, so
// nothing carries over from one fixture test to the next.
FakeReading fake;
int fakeReader(const char*, HDC paintDC, HDC metafileDC, drawpane::DxfReading& reading) {
    ++fake.calls;
    fake.whole = reading.whole;
    // Draws in both contexts before it reports, even when the result is a failure. That leaves
    // marks on the window and in the new recording, which lets a test see that a failed read
    // discards them.
    for (HDC dc : {paintDC, metafileDC}) {
        MoveTo(dc, 0, 0);
        LineTo(dc, 1000, 1000);
    }
    reading.cause = fake.cause;
    reading.drawn = fake.drawn;
    reading.skipped = fake.skipped;
    return fake.result;
}
// The real reader, counted.
int realReads = 0;
// Calls the DXF reader directly, without the file type check of readDrawingFile that SetUp
// installs. A test that zooms and pans compares realReads with 1 to show that the recording was
// used instead of the file.
int countingReader(const char* path, HDC paintDC, HDC metafileDC, drawpane::DxfReading& reading) {
    ++realReads;
    return drawpane::readDxfDrawing(path, paintDC, metafileDC, reading);
}

// `button` is the button that changed and `held` the buttons down after the event, as Qt defines
// them: a press has both, a move has NoButton with the dragged button held, a release has nothing
// held. sendEvent delivers before it returns, so the effect can be checked at once.
void sendMouse(QWidget* to, QEvent::Type type, QPoint at, Qt::MouseButton button, Qt::MouseButtons held) {
    QMouseEvent e(type, QPointF(at), QPointF(to->mapToGlobal(at)), button, held, Qt::NoModifier);
    QApplication::sendEvent(to, &e);
}
// The turn goes into the vertical angle delta, with WHEEL_DELTA for one notch and a negative value
// for turning back. The pixel delta stays empty, as with a plain wheel mouse.
void sendWheel(QWidget* to, QPoint at, int turn) {
    QWheelEvent e(QPointF(at), QPointF(to->mapToGlobal(at)), QPoint(), QPoint(0, turn), Qt::NoButton, Qt::NoModifier,
                  Qt::NoScrollPhase, false);
    QApplication::sendEvent(to, &e);
}
// Drags with `button` from `from` by `by` in three steps.
void drag(QWidget* on, Qt::MouseButton button, QPoint from, QPoint by) {
    sendMouse(on, QEvent::MouseButtonPress, from, button, button);
    // A drag by (60, 30) moves to (20, 10), (40, 20) and (60, 30) from the start. The release
    // comes at the last of these points, so it adds no movement of its own.
    for (int step = 1; step <= 3; ++step) sendMouse(on, QEvent::MouseMove, from + by * step / 3, Qt::NoButton, button);
    sendMouse(on, QEvent::MouseButtonRelease, from + by, button, Qt::NoButton);
}

// Gives a test a real window, a fresh viewer state and a temporary folder as the current
// directory. Work comes in two stages: command() runs the menu command and its dialogs, which set
// viewer.paintAction, and paint() then carries that action out, reading or writing the file. A
// test that skips paint() sees the request, not its result.
class Viewer : public testing::Test {
protected:
    void SetUp() override {
        kit::ensureQtApp();
        // The current directory belongs to the whole process, so it is kept here for TearDown. The
        // dialogs start in it, which is why a test can pick files from the temporary folder
        // without typing a path.
        oldCwd_ = std::filesystem::current_path();
        std::filesystem::current_path(dir.path);
        // The handle must be freed before the next line overwrites the state that holds it;
        // afterwards nothing would refer to the picture.
        if (viewer.currentPicture) DeleteMetaFile(viewer.currentPicture);
        viewer = drawpane::ViewerState{};
        viewer.instance = &drawpane::kDrawpaneModule;
        // The extents live outside ViewerState, so resetting the viewer does not clear what an
        // earlier file left in them.
        drawpane::extents = {};
        drawpane::dxfReader = drawpane::readDrawingFile;
        fake = FakeReading{};
        realReads = 0;
        // The static makes the registration happen once in the process, with the first test, and
        // its result is kept for the later ones. Each test then creates its own window of that
        // class.
        static const bool registered = [] {
            const WNDCLASS wc{0, drawpane::DRAWPANEWNDPROC, 0, 0, &drawpane::kDrawpaneModule, IDI_APPLICATION,
                              IDC_ARROW, WHITE_BRUSH, "drawpaneMenu", "drawpane"};
            return RegisterClass(&wc) != 0;
        }();
        ASSERT_TRUE(registered);
        hwnd = CreateWindow("drawpane", "Windows DXF Viewer", WS_OVERLAPPEDWINDOW, CW_USEDEFAULT, CW_USEDEFAULT, 640,
                            480, nullptr, LoadMenu(viewer.instance, "drawpaneMenu"), viewer.instance, nullptr);
        ASSERT_NE(hwnd, nullptr);
        ShowWindow(hwnd, SW_SHOWNORMAL);
        // Qt's pending show and layout events are handled before the first paint, so that the test
        // begins with a painted window of its final size.
        QApplication::processEvents();
        UpdateWindow(hwnd);
    }
    void TearDown() override {
        // The real reader goes back before the window is destroyed, so that no fake of one test
        // stays installed after it.
        drawpane::dxfReader = drawpane::readDrawingFile;
        // A test that has destroyed the window itself sets hwnd to null. Without that the loop
        // below would wait for a quit message that was already taken.
        if (hwnd) {
            DestroyWindow(hwnd);
            MSG m;
            // GetMessage returns false at WM_QUIT, which takes that message out of the queue. Left
            // there, it would end the first message loop of the next test. What is fetched on the
            // way is dropped, not dispatched.
            while (GetMessage(&m, nullptr, 0, 0)) {}  // up to the quit message of WM_DESTROY
        }
        // The process leaves the temporary folder here, before the member `dir` is destroyed after
        // TearDown.
        std::filesystem::current_path(oldCwd_);
    }
    // Sends a menu command and runs the steps, in order, on the dialogs and boxes it opens.
    // SendMessage returns when the command is finished, so captured results can be read right
    // after the call. The count at the end reports a dialog that did not open.
    void command(int id, std::vector<Step> steps = {}) {
        // Taken before the vector is moved into the script, which leaves `steps` without its
        // contents.
        const std::size_t expected = steps.size();
        kit::ModalScript script(std::move(steps));
        SendMessage(hwnd, WM_COMMAND, MAKEWPARAM(static_cast<WORD>(id), 0), 0);
        messages.insert(messages.end(), script.messages.begin(), script.messages.end());
        EXPECT_EQ(script.stepsDone(), expected) << "command " << id;
    }
    // Delivers the pending paint, as the message loop does (message boxes accepted and noted).
    void paint() {
        // The script has no steps: it is there for boxes raised while painting, since a failed
        // read or write shows its box at that time. Their texts are added to `messages` after
        // those of earlier calls, so a test that counts boxes for one case clears the list first.
        kit::ModalScript script;
        UpdateWindow(hwnd);
        messages.insert(messages.end(), script.messages.begin(), script.messages.end());
    }
    // A reference to the image the window paints into, so it changes with the next paint. Tests
    // that compare before and after keep shown().copy().
    const QImage& shown() const { return hwnd->backing; }
    // The rectangle starts at 0, 0, so right and bottom serve as the width and height of the
    // client area.
    RECT client() const {
        RECT rc;
        GetClientRect(hwnd, &rc);
        return rc;
    }
    // Opens the DXF dialog and picks `name` from its list with Open.
    void readDxf(const std::string& name) {
        // The paint after the command is what reads the file and sets picture, title and status
        // bar. The name must be in the list under the pattern shown, so the file has to exist
        // before the call.
        command(drawpane::cmdReadDxf, {inDialog([name] {
                    choose(name);
                    click(drawpane::idOpen);
                })});
        paint();
    }

    // Reads a file named in the name field, as typed.
    void readTyped(const std::string& typed) {
        // Goes through the name field instead of the list, so the text may be an absolute path,
        // start with ~/ or name a file that does not exist.
        command(drawpane::cmdReadDxf, {inDialog([typed] {
                    typeName(typed);
                    click(drawpane::idOpen);
                })});
        paint();
    }
    std::string cwdFile(const std::string& name) const { return std::filesystem::current_path().string() + "/" + name; }
    QWidget* clientArea() const { return hwnd->client; }
    // The parts come in the order shown: file name, counts, and the coordinates once the pointer
    // has moved over the drawing. Callers check the size before they index.
    std::vector<std::string> status() const {
        std::vector<std::string> parts;
        for (QLabel* l : viewer.statusBar->statusParts) parts.push_back(l->text().toStdString());
        return parts;
    }
    std::string title() const { return hwnd->frame->windowTitle().toStdString(); }
    // The text must match with its & sign. The first match in menu order is returned, and nullptr
    // for none, which tests use to show that a layout is not listed.
    QAction* menuItem(const char* text) const {
        for (QAction* popup : static_cast<QMainWindow*>(hwnd->frame)->menuBar()->actions())
            for (QAction* item : popup->menu()->actions())
                if (item->text() == text) return item;
        return nullptr;
    }

    kit::TempDir dir;
    HWND hwnd = nullptr;
    std::vector<std::string> messages;

private:
    std::filesystem::path oldCwd_;
};

// Follows one file from the dialog to the screen: the command stores the path and asks for a
// reading, the first paint reads and records, and later paints replay the recording.
TEST_F(Viewer, StartsWhiteAndReadDxfDrawsTheFileOnceThenReplays) {
    EXPECT_FALSE(viewer.pictureLoaded);
    EXPECT_EQ(darkPixels(shown()), 0);
    kit::writeFile(dir / "PART.DXF", crossDxf());
    kit::writeFile(dir / "notes.txt", "x");
    kit::writeFile(dir / ".hidden.dxf", "x");
    // One letter is enough as content because the dialog lists by name; these files are not
    // opened.
    kit::writeFile(dir / "plan.dwg", "x");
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
    // *.dxf;*.dwg lists PART.DXF and plan.dwg; subdirectories as [name]; hidden files and
    // others left out.
    EXPECT_EQ(items, (std::vector<std::string>{"[..]", "[sub]", "PART.DXF", "plan.dwg"}));
    EXPECT_EQ(pathShown, std::filesystem::current_path().string());
    EXPECT_EQ(nameShown, "*.dxf;*.dwg");
    EXPECT_EQ(nameAfterChoice, "PART.DXF");
    EXPECT_EQ(std::string(viewer.dxfPath), pathShown + "/PART.DXF");
    EXPECT_TRUE(viewer.pictureLoaded);
    EXPECT_EQ(viewer.paintAction, drawpane::paintReadDxf);

    paint();
    // The paint that read the file has changed the action to replay, so the next paint does not go
    // back to the file.
    EXPECT_EQ(viewer.paintAction, drawpane::paintReplay);
    // The recording counts y downwards. The vertical line from (500, 0) to (500, 1000) in the file
    // becomes "M 500 1000", "L 500 0"; the horizontal one at 500 lies in the middle and keeps its
    // value.
    EXPECT_EQ(opsOf(viewer.currentPicture), (Ops{"M 0 500", "L 1000 500", "M 500 1000", "L 500 0"}));
    const RECT rc = client();
    // Both points lie away from the crossing, so each check sees one line: a quarter down the
    // vertical one, then a quarter along the horizontal one.
    EXPECT_TRUE(darkAt(shown(), rc.right / 2, rc.bottom / 4)) << rc.right << " " << rc.bottom << " " << shown().width();
    EXPECT_TRUE(darkAt(shown(), rc.right / 4, rc.bottom / 2));
    const QImage drawn = shown().copy();

    // ReDraw replays the picture; the file is not read again.
    std::filesystem::remove(dir / "PART.DXF");
    // With the file removed, a second reading would fail, so the unchanged image and the four
    // operations can come from nothing but the recording.
    command(drawpane::cmdRedraw);
    paint();
    EXPECT_EQ(shown(), drawn);
    EXPECT_EQ(opsOf(viewer.currentPicture).size(), 4u);
}

// Cancel closes the dialog but still asks for a reading, with the path already stored. An empty
// path gives an empty picture.
TEST_F(Viewer, ReadDxfThenCancelReadsTheFileChosenBefore) {
    // With none chosen before: an empty picture.
    command(drawpane::cmdReadDxf, {inDialog([] { click(drawpane::idCancel); })});
    paint();
    EXPECT_EQ(opsOf(viewer.currentPicture), Ops{});
    EXPECT_EQ(darkPixels(shown()), 0);

    kit::writeFile(dir / "a.dxf", crossDxf("500"));
    readDxf("a.dxf");
    // The same name gets other contents, with the vertical line at 250 instead of 500. If Cancel
    // merely repainted, the old line would still be there.
    kit::writeFile(dir / "a.dxf", crossDxf("250"));
    command(drawpane::cmdReadDxf, {inDialog([] { click(drawpane::idCancel); })});
    paint();
    EXPECT_EQ(opsOf(viewer.currentPicture), (Ops{"M 0 500", "L 1000 500", "M 250 1000", "L 250 0"}));
    const RECT rc = client();
    EXPECT_FALSE(darkAt(shown(), rc.right / 2, rc.bottom / 4));  // erased: the old line is gone
    EXPECT_TRUE(darkAt(shown(), rc.right / 4, rc.bottom / 4));
}

// One dialog stays open through five steps: a pattern with a path, a directory, an empty name, a
// refused pattern and Cancel. The results are kept in locals and checked after the dialog has
// closed.
TEST_F(Viewer, FileDialogPatternsPathsAndDirectories) {
    std::filesystem::create_directories(dir / "cad/sub");
    for (const char* f : {"cad/A.DWG", "cad/b.dwg", "cad/c.dxf", "cad/sub/d.DWG"}) kit::writeFile(dir / f, "x");
    // canonical() resolves symbolic links in the temporary path, which is the form the path field
    // is expected to show.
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
                                       // Copied now, because the double click on [sub] further
                                       // down replaces patternPath with "sub/".
                                       typedPath = viewer.patternPath;
                                       // A directory chosen later gets the pattern appended.
                                       choose("[sub]");
                                       afterDirectory = editText(drawpane::idNameEdit);
                                       doubleClickCurrent();
                                       inSub = listItems();
                                       typeName("");
                                       // The step ends here because the box raised by this click
                                       // is handled by the next one, acceptMessage. The step after
                                       // that works on the same dialog again.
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
    // The pattern *.DWG also lists b.dwg, so upper and lower case do not matter, while c.dxf is
    // left out. Directories are listed whatever the pattern.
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
    // The refused text stays in the field, where the user can shorten it.
    EXPECT_EQ(afterLong, "abcdefghijklmn.*");
    EXPECT_EQ(std::string(viewer.dxfPattern), "*.DWG");  // the refused pattern was not taken
    // Patterns, directories and Cancel have not set a file; that takes a file name.
    EXPECT_EQ(std::string(viewer.dxfPath), "");
}

// The step has no click on Open. It counts as done and the path is set because the double click
// alone finished the dialog.
TEST_F(Viewer, DoubleClickOnAFileOpensIt) {
    kit::writeFile(dir / "one.dxf", crossDxf());
    command(drawpane::cmdReadDxf, {inDialog([] {
                choose("one.dxf");
                doubleClickCurrent();
            })});
    EXPECT_EQ(std::string(viewer.dxfPath), std::filesystem::current_path().string() + "/one.dxf");
}

// Write does not create the file itself: it stores the name and sets paintWriteMetafile, and the
// next paint writes. Cancel sets the action to replay and leaves the stored name as it was.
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
    // The single record is the one that ends a metafile; there is no drawing in it.
    EXPECT_EQ(empty.records.size(), 1u);

    kit::writeFile(dir / "p.dxf", crossDxf());
    readDxf("p.dxf");
    std::string nameShown;
    command(drawpane::cmdDrawToMetafile, {inDialog([&] {
                // The field opens with the name used last, here "empty.wmf".
                nameShown = editText(drawpane::idMetafileName);
                typeName("out", drawpane::idMetafileName);  // no extension is added
                click(drawpane::idWrite);
            })});
    EXPECT_EQ(nameShown, "empty.wmf");
    paint();
    // Comparing bytes shows that the file is the recorded picture itself, not a second drawing of
    // the DXF file.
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
    // The list was not cleared in this test, so a size of 1 also shows that the earlier writes and
    // the cancelled one raised no box.
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_NE(messages[0].find("Cannot write \"folder\""), std::string::npos);
    EXPECT_TRUE(std::filesystem::is_directory(dir / "folder"));
}

// Three things can stand where the output should go: a link, a folder and a file locked by someone
// else. Each must give one box with its own reason and stay as it is.
TEST_F(Viewer, DrawToMetafileNamesWhatStandsInThePlaceOfTheName) {
    kit::writeFile(dir / "p.dxf", crossDxf());
    readDxf("p.dxf");
    kit::writeFile(dir / "target.wmf", "precious");
    std::filesystem::create_symlink(dir / "target.wmf", dir / "link.wmf");
    std::filesystem::create_directory(dir / "folder.wmf");
    kit::writeFile(dir / "locked.wmf", "in use");  // locked as another program would
    // flock locks belong to the open file, not to the process. The viewer opens the file anew, so
    // this lock refuses it although both run in the same process. The descriptor stays open until
    // the cases are done, because closing it would release the lock.
    const int locked = ::open((dir / "locked.wmf").c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_EQ(::flock(locked, LOCK_EX), 0);
    struct Case {
        std::string name, box;
    } cases[] = {
        {"link.wmf", "Cannot write \"link.wmf\": is a symbolic link (nothing is written through one)."},
        {"folder.wmf", "Cannot write \"folder.wmf\": Is a directory."},
        {"locked.wmf", "Cannot write \"locked.wmf\": in use by another program."},
    };
    for (const Case& c : cases) {
        messages.clear();
        command(drawpane::cmdDrawToMetafile, {inDialog([&] {
                    typeName(c.name, drawpane::idMetafileName);
                    click(drawpane::idWrite);
                })});
        paint();
        EXPECT_EQ(messages, std::vector<std::string>{c.box});
    }
    ::close(locked);
    EXPECT_TRUE(kit::readFile(dir / "target.wmf") == "precious");  // kept
    EXPECT_TRUE(kit::readFile(dir / "locked.wmf") == "in use");
    // The link is still a link: it was neither followed, which would have changed target.wmf, nor
    // replaced by a new file.
    EXPECT_TRUE(std::filesystem::is_symlink(dir / "link.wmf"));
}

// The command fills the clipboard at once, without a paint: the data is checked directly after it.
// The paint that follows just brings the action back to replay.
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
    // Asked for again because the command put new data on the clipboard; the pointer from before
    // belongs to the old contents.
    data = QGuiApplication::clipboard()->mimeData();
    ASSERT_NE(data, nullptr);
    const kit::WmfFile wmf = kit::decodeWmf(data->data("image/x-wmf").toStdString());
    EXPECT_TRUE(wmf.ok);
    EXPECT_EQ(kit::drawingOps(wmf), opsOf(viewer.currentPicture));
    ASSERT_TRUE(data->hasImage());
    // QImage compares the format as well as the pixels, so the picture is brought to RGB32 before
    // it is compared with the window.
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

// Three loads in turn: a damaged file with no picture yet, a good one, and the good one damaged
// later. The first leaves the window without a picture, the last leaves it with the one it had.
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
    // Writes the picture to disk to have a valid metafile. The returned handle is deleted at once;
    // the file stays.
    HMETAFILE w = CopyMetaFile(viewer.currentPicture, (dir / "pic.wmf").c_str());
    DeleteMetaFile(w);
    const QImage drawn = shown().copy();
    std::filesystem::create_directory(dir / "more");
    std::string afterDirectory;
    command(drawpane::cmdReadMetafile, {inDialog([&] {
                // Choosing the directory puts its name before the pattern in the name field. The
                // file chosen next takes its place, so Open loads pic.wmf from the current folder.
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
    // A second paint, after the failed load, shows that the window can still redraw the kept
    // picture and does not try the damaged file again.
    paint();
    EXPECT_EQ(shown(), drawn);
}

// Stretching keeps fractions of the window, not pixels: the line at x 250 of 1000 must stand at a
// quarter of any width. The two sizes, one wide and one tall, change the proportions both ways.
TEST_F(Viewer, ResizingStretchesThePictureInBothDirections) {
    kit::writeFile(dir / "p.dxf", crossDxf("250"));
    readDxf("p.dxf");
    auto* frame = static_cast<QMainWindow*>(widgetOf(hwnd));
    for (const QSize size : {QSize(900, 300), QSize(300, 700)}) {
        frame->resize(size);
        QApplication::processEvents();
        paint();
        const RECT rc = client();
        // The image behind the window has to follow the new client size, otherwise the points
        // below would be looked up in the old one.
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
                // Direct children alone are tested because their geometry is relative to the
                // dialog; that of deeper ones is relative to another widget.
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

// Reads the menus into one flat list, each popup's title followed by its items and "-" for a
// separator, so that a change of order or text shows up as a difference.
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
                                              "Zoom &in", "Zoom &out", "-", "Light &background"}));
    // Choosing E&xit posts its command; dispatched it destroys the window and ends the loop.
    for (QAction* item : frame->menuBar()->actions()[0]->menu()->actions())
        if (item->text() == "E&xit") item->trigger();
    kit::writeFile(dir / "p.dxf", crossDxf());
    // Gives the viewer a picture, even an empty one, so that the nullptr further down proves that
    // closing the window frees it.
    viewer.currentPicture = CloseMetaFile(CreateMetaFile(nullptr));
    MSG msg;
    ASSERT_TRUE(GetMessage(&msg, nullptr, 0, 0));
    EXPECT_EQ(msg.message, WM_COMMAND);
    EXPECT_EQ(LOWORD(msg.wParam), drawpane::cmdExit);
    DispatchMessage(&msg);
    // The window is gone and its quit message is taken just below, so TearDown must do neither
    // again.
    hwnd = nullptr;
    EXPECT_EQ(viewer.currentPicture, nullptr);
    EXPECT_FALSE(GetMessage(&msg, nullptr, 0, 0));
    EXPECT_EQ(msg.message, WM_QUIT);
    EXPECT_EQ(msg.wParam, 0u);
}

// Runs the window against four failures of the reader. Each time the fake has already drawn its
// diagonal, so an unchanged image and recording mean that the window went back to good.dxf. The
// two format errors have cause 0 and a fixed text, the other two take their text from errno.
TEST_F(Viewer, AFailedReadGivesOneBoxAndTheWindowKeepsItsPicture) {
    kit::writeFile(dir / "good.dxf", crossDxf());
    kit::writeFile(dir / "bin.dxf", std::string("\x7f"
                                                "ELF\0\1\2\3",
                                                8));
    readDxf("good.dxf");
    const QImage drawn = shown().copy();
    const Ops ops = opsOf(viewer.currentPicture);
    ASSERT_EQ(ops.size(), 4u);
    const std::string bin = cwdFile("bin.dxf");
    struct Case {
        int result;
        int cause;
        std::string box;
    } cases[] = {
        {drawpane::dxfNotDxf, 0, bin + " is not a DXF file"},
        {drawpane::dxfBinaryDxf, 0, bin + " is a binary DXF file: only the whole drawing reads it"},
        {drawpane::dxfReadFailed, EIO, "Cannot read \"" + bin + "\": Input/output error."},
        {drawpane::dxfNotOpened, EACCES, "Cannot open \"" + bin + "\": Permission denied."},
    };
    drawpane::dxfReader = fakeReader;
    for (const Case& c : cases) {
        fake.result = c.result;
        fake.cause = c.cause;
        messages.clear();
        // bin.dxf must exist to be listed and chosen, but its contents do not matter here, since
        // the fake does not open it.
        readDxf("bin.dxf");
        EXPECT_EQ(messages, std::vector<std::string>{c.box});
        EXPECT_EQ(opsOf(viewer.currentPicture), ops) << c.box;
        EXPECT_EQ(shown(), drawn) << c.box;  // the diagonal drawn before the failure is gone
        EXPECT_EQ(title(), "Windows DXF Viewer - good.dxf");
        // The repair is part of the same paint; no further one is left pending.
        EXPECT_FALSE(hwnd->invalid);
    }
}

// A binary file: the first window without a line end ends the reading, and one box says so.
TEST_F(Viewer, ABinaryFileGivesOneBoxWithTheRealReader) {
    kit::writeFile(dir / "good.dxf", crossDxf());
    std::string binary(16000, '\0');
    // The remainder lies in 0 to 127, so the bytes lie in 0x80 to 0xFF and cannot be a carriage
    // return or line feed. Byte 0 is 0x80; byte 1 is 0x80 + 7919 % 128 = 0x80 + 111 = 0xEF.
    for (std::size_t i = 0; i < binary.size(); ++i) binary[i] = static_cast<char>(0x80 + (i * 7919) % 128);  // no line end anywhere
    kit::writeFile(dir / "bin.dxf", binary);
    readDxf("good.dxf");
    const QImage drawn = shown().copy();
    readDxf("bin.dxf");
    EXPECT_EQ(messages, std::vector<std::string>{cwdFile("bin.dxf") + " is not a DXF file"});
    EXPECT_EQ(shown(), drawn);
    EXPECT_EQ(opsOf(viewer.currentPicture).size(), 4u);
}

TEST_F(Viewer, TypedNamesAbsoluteFromHomeOrInTheFolderShown) {
    std::filesystem::create_directories(dir / "home/plans");
    kit::writeFile(dir / "home/plans/a.dxf", crossDxf());
    kit::writeFile(dir / "home/b.dxf", crossDxf("250"));
    kit::writeFile(dir / "c.dxf", crossDxf("750"));
    const char* oldHome = std::getenv("HOME");
    // Copied because setenv may overwrite or free the text that getenv points to.
    const std::string savedHome = oldHome ? oldHome : "";
    ::setenv("HOME", (dir / "home").c_str(), 1);
    struct Case {
        std::string typed;
        std::string path;
        std::string line;  // the second line of the picture drawn
    } cases[] = {
        {dir / "home/plans/a.dxf", dir / "home/plans/a.dxf", "M 500 1000"},
        {"~/b.dxf", dir / "home/b.dxf", "M 250 1000"},
        {"c.dxf", cwdFile("c.dxf"), "M 750 1000"},
    };
    for (const Case& c : cases) {
        readTyped(c.typed);
        EXPECT_EQ(std::string(viewer.dxfPath), c.path) << c.typed;
        // The third operation starts the vertical line, and its x (500, 250 or 750) says which of
        // the three files was read.
        const Ops ops = opsOf(viewer.currentPicture);
        ASSERT_EQ(ops.size(), 4u) << c.typed;
        EXPECT_EQ(ops[2], c.line) << c.typed;
    }
    EXPECT_EQ(messages, std::vector<std::string>{});
    // A file that is not there: a box with its name and the cause.
    readTyped("/nonexistent-folder/x.dxf");
    EXPECT_EQ(messages,
              std::vector<std::string>{"Cannot open \"/nonexistent-folder/x.dxf\": No such file or directory."});
    // HOME belongs to the whole process and is put back for later tests; if it was not set, it is
    // removed instead of being set to an empty text.
    if (oldHome) ::setenv("HOME", savedHome.c_str(), 1);
    else ::unsetenv("HOME");
}

// Tries both ways of closing on three dialogs, six runs in all. The order of the dialogs decides
// the final picture: Cancel in Read DXF reads p.dxf again, Cancel in Read Metafile then leaves no
// picture, and Draw to Metafile does not change that.
TEST_F(Viewer, EscapeAndTheCloseBoxActAsCancelInEveryDialog) {
    kit::writeFile(dir / "p.dxf", crossDxf());
    readDxf("p.dxf");
    struct Way {
        const char* name;
        std::function<void(QWidget*)> close;
    } ways[] = {
        {"Escape", [](QWidget* w) { QTest::keyClick(w, Qt::Key_Escape); }},
        {"close box", [](QWidget* w) { w->close(); }},  // also what Alt+F4 asks through the window manager
    };
    struct Dialog {
        int command;
        int cancel;
    } dialogs[] = {{drawpane::cmdReadDxf, drawpane::idCancel},
                   {drawpane::cmdReadMetafile, drawpane::idCancel},
                   {drawpane::cmdDrawToMetafile, drawpane::idNameCancel}};
    for (const Way& way : ways)
        for (const Dialog& d : dialogs) {
            bool closed = false;
            command(d.command, {[&](QWidget* w, kit::ModalScript&) {
                        // A name is typed so that a dialog that took the close as Write would
                        // leave the file never.wmf or change the stored name.
                        if (d.command == drawpane::cmdDrawToMetafile) typeName("never.wmf", drawpane::idMetafileName);
                        way.close(w);
                        // Read straight after the close. If the dialog is still open, the click
                        // below closes it, so a failure is reported instead of blocking the run.
                        closed = !w->isVisible();
                        if (!closed) click(d.cancel);  // so that the test goes on
                    }});
            EXPECT_TRUE(closed) << way.name << ", command " << d.command;
            paint();
        }
    EXPECT_FALSE(std::filesystem::exists(dir / "never.wmf"));
    EXPECT_EQ(std::string(viewer.metafileName), "");
    // Cancel in Read Metafile with no metafile chosen before: no picture, a white window.
    EXPECT_EQ(viewer.currentPicture, nullptr);
    EXPECT_EQ(messages, std::vector<std::string>{});
}

TEST_F(Viewer, MetafileNameHasTheFocusWithItsTextSelectedAndTheLabelFits) {
    // Stored before the dialog opens, so that its field has a text to select.
    std::snprintf(viewer.metafileName, sizeof viewer.metafileName, "%s", "old.wmf");
    std::string selected, afterTyping;
    bool focused = false, labelFits = false;
    command(drawpane::cmdDrawToMetafile, {[&](QWidget* w, kit::ModalScript&) {
                auto* name = control<QLineEdit>(drawpane::idMetafileName);
                focused = QApplication::focusWidget() == name;
                selected = name->selectedText().toStdString();
                // The label fits when the width its text needs is no more than the width it has,
                // and when it ends left of the name field.
                for (QLabel* l : w->findChildren<QLabel*>())
                    if (l->text() == "Metafile Name")
                        labelFits = l->sizeHint().width() <= l->width() &&
                                    l->geometry().right() < name->geometry().left();
                // Sent to whatever has the focus and without clearing, unlike typeName(): the old
                // text disappears only if the field has the focus and its text is selected.
                QTest::keyClicks(QApplication::focusWidget(), "new.wmf");  // replaces the selection
                afterTyping = name->text().toStdString();
                click(drawpane::idNameCancel);
            }});
    EXPECT_TRUE(focused);
    EXPECT_EQ(selected, "old.wmf");
    EXPECT_TRUE(labelFits);
    EXPECT_EQ(afterTyping, "new.wmf");
}

TEST_F(Viewer, FileDialogsOpenLargerAndTheListGrowsWithThem) {
    const DialogTemplate* d = FindDialog(viewer.instance, "FILEDIALOG");
    ASSERT_NE(d, nullptr);
    const POINT px = dialogUnitsToPixels(*d, d->cx, d->cy);
    const QSize designed(px.x, px.y);
    QSize opened, minimum;
    QRect listBefore, listAfter, nameBefore, nameAfter, openBefore, openAfter;
    command(drawpane::cmdReadDxf, {[&](QWidget* w, kit::ModalScript&) {
                opened = w->size();
                minimum = w->minimumSize();
                listBefore = control<QListWidget>(drawpane::idFileList)->geometry();
                nameBefore = control<QLineEdit>(drawpane::idNameEdit)->geometry();
                openBefore = control<QPushButton>(drawpane::idOpen)->geometry();
                // The extra 100 pixels across are shared: the list grows by 50, the edits move by
                // 50 and grow by 50, and the Open button moves by 50 at its old size. Of the 60
                // down, the list gets the full amount while the button stays at its height.
                w->resize(w->size() + QSize(100, 60));
                listAfter = control<QListWidget>(drawpane::idFileList)->geometry();
                nameAfter = control<QLineEdit>(drawpane::idNameEdit)->geometry();
                openAfter = control<QPushButton>(drawpane::idOpen)->geometry();
                click(drawpane::idCancel);
            }});
    EXPECT_EQ(minimum, designed);
    EXPECT_EQ(opened, designed * 2);
    EXPECT_GT(listBefore.width(), dialogUnitsToPixels(*d, 71, 73).x);  // wider than designed
    EXPECT_EQ(listAfter.size(), listBefore.size() + QSize(50, 60));
    EXPECT_EQ(nameAfter.left(), nameBefore.left() + 50);
    EXPECT_EQ(nameAfter.right(), nameBefore.right() + 100);
    EXPECT_EQ(openAfter, openBefore.translated(50, 0));
    EXPECT_LT(listAfter.right(), nameAfter.left());
}

TEST_F(Viewer, ListedNamesKeepTheirBytes) {
    // The first name is not valid UTF-8 and the second contains a line end. Both are legal file
    // names on Linux but cannot be shown as they are.
    const std::string odd = "\xff\xfe.DXF", newline = "a\nb.dxf";
    kit::writeFile(dir / odd, crossDxf("250"));
    kit::writeFile(dir / newline, crossDxf("750"));
    kit::writeFile(dir / "gone.dxf", crossDxf());
    std::vector<std::string> items;
    std::string shownOdd;
    command(drawpane::cmdReadDxf, {inDialog([&] {
                items = listItems();
                choose("\xef\xbf\xbd\xef\xbf\xbd.DXF");  // shown with replacement characters
                shownOdd = editText(drawpane::idNameEdit);
                click(drawpane::idOpen);
            })});
    // The literal is split after \x8a because the letter b that follows is a hexadecimal digit and
    // would be read as part of the escape.
    EXPECT_EQ(items, (std::vector<std::string>{"[..]", "a\xe2\x90\x8a"
                                                       "b.dxf",
                                               "gone.dxf",
                                               "\xef\xbf\xbd\xef\xbf\xbd.DXF"}));  // one entry for a\nb.dxf
    EXPECT_EQ(shownOdd, "\xef\xbf\xbd\xef\xbf\xbd.DXF");
    // The path has the bytes from disk, not the replacement characters in the name field. Built
    // from the shown text, it would name a file that does not exist.
    EXPECT_EQ(std::string(viewer.dxfPath), cwdFile(odd));  // opened by its real name
    paint();
    EXPECT_EQ(opsOf(viewer.currentPicture), (Ops{"M 0 500", "L 1000 500", "M 250 1000", "L 250 0"}));

    readDxf("a\xe2\x90\x8a"
            "b.dxf");
    EXPECT_EQ(std::string(viewer.dxfPath), cwdFile(newline));
    EXPECT_EQ(opsOf(viewer.currentPicture), (Ops{"M 0 500", "L 1000 500", "M 750 1000", "L 750 0"}));
    EXPECT_EQ(messages, std::vector<std::string>{});

    // Listed, then gone before Open: a box names it and the cause.
    command(drawpane::cmdReadDxf, {inDialog([&] {
                choose("gone.dxf");
                // Removed while the dialog still lists it, so the failure comes when the file is
                // opened and not when it is chosen.
                std::filesystem::remove(dir / "gone.dxf");
                click(drawpane::idOpen);
            })});
    paint();
    EXPECT_EQ(messages, std::vector<std::string>{"Cannot open \"" + cwdFile("gone.dxf") + "\": No such file or directory."});
}

TEST_F(Viewer, ViewMenuChoosesTheReadingAndReadsTheFileAgain) {
    EXPECT_TRUE(menuItem("&Lines and polylines")->isChecked());
    EXPECT_FALSE(menuItem("&Whole drawing")->isChecked());
    EXPECT_FALSE(menuItem("&Keep proportions")->isChecked());
    kit::writeFile(dir / "p.dxf", crossDxf());
    drawpane::dxfReader = fakeReader;
    fake.drawn = 1;
    readDxf("p.dxf");
    EXPECT_EQ(fake.calls, 1);
    EXPECT_FALSE(fake.whole);
    struct Choice {
        int command;
        // The count of readings so far: readDxf makes the first, switching to the whole drawing
        // the second, choosing the same again none, and switching back the third.
        int calls;
        bool whole;
    } choices[] = {
        {drawpane::cmdWholeDrawing, 2, true},
        {drawpane::cmdWholeDrawing, 2, true},  // already chosen: nothing read
        {drawpane::cmdLinesAndPolylines, 3, false},
    };
    for (const Choice& st : choices) {
        command(st.command);
        paint();
        EXPECT_EQ(fake.calls, st.calls) << st.command;
        EXPECT_EQ(fake.whole, st.whole) << st.command;
        EXPECT_EQ(menuItem("&Whole drawing")->isChecked(), st.whole);
        EXPECT_EQ(menuItem("&Lines and polylines")->isChecked(), !st.whole);
    }
}

// A drawing with layouts A and B, model space shown unless another is asked for.
std::vector<std::string> layoutsAsked;
// Notes which layout was asked for, then lets fakeReader draw and ignores its result. Layouts are
// reported just for the whole drawing; an empty request means model space.
int layoutReader(const char* path, HDC paintDC, HDC metafileDC, drawpane::DxfReading& reading) {
    layoutsAsked.push_back(reading.layout);
    fakeReader(path, paintDC, metafileDC, reading);
    if (reading.whole) {
        reading.layouts = {"Model", "A", "B"};
        reading.shown = reading.layout.empty() ? "Model" : reading.layout;
    }
    return drawpane::dxfRead;
}

TEST_F(Viewer, ViewListsTheLayoutsOfTheWholeDrawingAndShowsTheOneChosen) {
    kit::writeFile(dir / "p.dxf", crossDxf());
    kit::writeFile(dir / "q.dxf", crossDxf());
    drawpane::dxfReader = layoutReader;
    layoutsAsked.clear();
    readDxf("p.dxf");
    EXPECT_EQ(menuItem("B"), nullptr);  // lines and polylines: no layouts
    command(drawpane::cmdWholeDrawing);
    paint();
    ASSERT_NE(menuItem("B"), nullptr);
    EXPECT_TRUE(menuItem("Model")->isChecked());
    EXPECT_FALSE(menuItem("B")->isChecked());
    menuItem("B")->trigger();  // posts the command, as a click on the item does
    MSG msg;
    // The triggered item has merely posted its command. Fetching and dispatching it does the work
    // of the message loop, after which paint() reads the layout.
    ASSERT_TRUE(GetMessage(&msg, nullptr, 0, 0));
    DispatchMessage(&msg);
    paint();
    EXPECT_TRUE(menuItem("B")->isChecked());
    EXPECT_FALSE(menuItem("Model")->isChecked());
    // Another file starts from its model space; the items are not doubled.
    readDxf("q.dxf");
    // Four readings: p.dxf as lines, p.dxf whole, its layout B, then q.dxf. The last request is
    // empty although B was shown before, so the choice of a layout does not pass to another file.
    EXPECT_EQ(layoutsAsked, (std::vector<std::string>{"", "", "B", ""}));
    EXPECT_TRUE(menuItem("Model")->isChecked());
    int items = 0;
    for (QAction* popup : static_cast<QMainWindow*>(hwnd->frame)->menuBar()->actions())
        for (QAction* item : popup->menu()->actions()) items += item->text() == "B";
    // Layout items from the earlier file must be removed before the new ones are added, or B would
    // be found twice.
    EXPECT_EQ(items, 1);
    command(drawpane::cmdLinesAndPolylines);
    paint();
    EXPECT_EQ(menuItem("B"), nullptr);
}

TEST_F(Viewer, WheelZoomsAboutThePointerDragPansAndFitGivesTheFirstPictureBack) {
    kit::writeFile(dir / "p.dxf", crossDxf("250"));
    drawpane::dxfReader = countingReader;
    readDxf("p.dxf");
    std::filesystem::remove(dir / "p.dxf");  // every later picture comes from the recording
    const QImage fit = shown().copy();
    const RECT rc = client();
    const int w = rc.right, h = rc.bottom;
    ASSERT_TRUE(darkAt(fit, w / 4, h / 8));
    ASSERT_TRUE(darkAt(fit, w * 7 / 8, h / 2));

    // A notch up at a point of the vertical line: that line stays under the pointer, the
    // horizontal one moves away from it by the zoom.
    sendWheel(clientArea(), QPoint(w / 4, h / 4), WHEEL_DELTA);
    paint();
    // One notch enlarges by 1.25 about the pointer at h / 4. The horizontal line, h / 4 below it,
    // moves to h / 4 + 1.25 * h / 4: with h = 400 from 200 to 225.
    const int lineY = h / 4 + static_cast<int>(std::lround(1.25 * (h / 2 - h / 4)));
    EXPECT_TRUE(darkAt(shown(), w / 4, h / 8));
    EXPECT_TRUE(darkAt(shown(), w * 7 / 8, lineY)) << lineY;
    EXPECT_FALSE(darkAt(shown(), w * 7 / 8, h / 2));

    // A left drag moves the picture with the pointer; a middle drag back returns it.
    const QImage zoomed = shown().copy();
    drag(clientArea(), Qt::LeftButton, QPoint(100, 100), QPoint(60, 30));
    paint();
    // Moved by exactly the drag, 60 across and 30 down. The check after it looks at the old
    // column, where nothing may be left.
    EXPECT_TRUE(darkAt(shown(), w / 4 + 60, h / 8 + 30));
    EXPECT_FALSE(darkAt(shown(), w / 4, h / 8 + 30));
    EXPECT_TRUE(darkAt(shown(), w * 7 / 8, lineY + 30));
    drag(clientArea(), Qt::MiddleButton, QPoint(200, 200), QPoint(-60, -30));
    paint();
    // Equal pixel for pixel: the pan back cancels the first one without a rounding rest, and the
    // middle button pans as the left one does.
    EXPECT_EQ(shown(), zoomed);

    // Zooming out about the centre: the whole picture smaller, the centre kept.
    sendWheel(clientArea(), QPoint(w / 2, h / 2), -3 * WHEEL_DELTA);
    paint();
    // Shorter lines cover fewer pixels, so the smaller picture has fewer dark ones.
    EXPECT_LT(darkPixels(shown()), darkPixels(fit));
    // Draw to Clipboard: the bitmap as the window shows it, the metafile the whole recording.
    command(drawpane::cmdDrawToClipboard);
    paint();
    const QMimeData* data = QGuiApplication::clipboard()->mimeData();
    ASSERT_TRUE(data && data->hasImage());
    EXPECT_EQ(qvariant_cast<QImage>(data->imageData()).convertToFormat(QImage::Format_RGB32), shown());
    EXPECT_EQ(kit::drawingOps(kit::decodeWmf(data->data("image/x-wmf").toStdString())), opsOf(viewer.currentPicture));

    // Fit: the first picture, pixel for pixel, as the recording plays under the viewer's own
    // mapping (setUpMapping).
    command(drawpane::cmdFit);
    paint();
    EXPECT_EQ(shown(), fit);
    // Draws the expected picture apart from the window, on a white image of the same size, with
    // the viewer's mapping and no zoom.
    QImage unzoomed(w, h, QImage::Format_RGB32);
    unzoomed.fill(Qt::white);
    {
        // The surface draws into `unzoomed`. The block ends it, after the context has been
        // deleted, before the image is compared.
        RasterSurface surface(&unzoomed, true);
        const HDC dc = CreateSurfaceDC(&surface);
        drawpane::setUpMapping(dc, w, h);
        PlayMetaFile(dc, viewer.currentPicture);
        DeleteDC(dc);
    }
    EXPECT_EQ(shown(), unzoomed);
    EXPECT_EQ(realReads, 1);
    EXPECT_EQ(messages, std::vector<std::string>{});
}

TEST_F(Viewer, KeepProportionsShowsTheSquareUndistorted) {
    kit::writeFile(dir / "p.dxf", crossDxf("250"));
    readDxf("p.dxf");
    const QImage stretched = shown().copy();
    const RECT rc = client();
    const int w = rc.right, h = rc.bottom;
    ASSERT_GT(w, h);
    // In a wide window the square is as high as the window and centred. With 600 x 400 it starts
    // at x 100, and its vertical line stands at 100 + 400 / 4 = 200.
    const int left = (w - h) / 2;
    command(drawpane::cmdKeepProportions);
    paint();
    EXPECT_TRUE(menuItem("&Keep proportions")->isChecked());
    // The vertical line a quarter into the square.
    EXPECT_TRUE(darkAt(shown(), static_cast<int>(std::lround((w - h) / 2.0) + std::lround(h / 4.0)), h / 8));
    // Three pixels inside the edge must be drawn and four outside must be empty; the distance
    // leaves room for the one pixel that darkAt() looks to either side.
    EXPECT_TRUE(darkAt(shown(), left + 3, h / 2));
    EXPECT_FALSE(darkAt(shown(), left - 4, h / 2));  // nothing outside the square
    EXPECT_FALSE(darkAt(shown(), left + h + 4, h / 2));
    command(drawpane::cmdKeepProportions);
    paint();
    EXPECT_FALSE(menuItem("&Keep proportions")->isChecked());
    EXPECT_EQ(shown(), stretched);
}

TEST_F(Viewer, KeysSendTheirCommands) {
    auto* frame = hwnd->frame;
    frame->activateWindow();
    // Shortcuts work in the active window, so the keys would have no effect before this.
    ASSERT_TRUE(QTest::qWaitForWindowActive(frame));
    struct Key {
        Qt::Key key;
        Qt::KeyboardModifiers modifiers;
        int command;
    } keys[] = {
        {Qt::Key_O, Qt::ControlModifier, drawpane::cmdReadDxf},
        {Qt::Key_M, Qt::ControlModifier, drawpane::cmdReadMetafile},
        {Qt::Key_F5, Qt::NoModifier, drawpane::cmdRedraw},
        {Qt::Key_Q, Qt::ControlModifier, drawpane::cmdExit},
        {Qt::Key_C, Qt::ControlModifier, drawpane::cmdDrawToClipboard},
        {Qt::Key_Home, Qt::NoModifier, drawpane::cmdFit},
        {Qt::Key_Plus, Qt::NoModifier, drawpane::cmdZoomIn},
        {Qt::Key_Equal, Qt::NoModifier, drawpane::cmdZoomIn},
        {Qt::Key_Minus, Qt::NoModifier, drawpane::cmdZoomOut},
    };
    for (const Key& k : keys) {
        InvalidateRect(hwnd, nullptr, 0);  // so that a key that sends nothing meets a paint, not a wait
        QTest::keyClick(frame->windowHandle(), k.key, k.modifiers);
        MSG msg;
        // Posted messages come before WM_PAINT, so the command is fetched first although the paint
        // was requested earlier.
        ASSERT_TRUE(GetMessage(&msg, nullptr, 0, 0));
        EXPECT_EQ(msg.message, WM_COMMAND) << k.key;
        EXPECT_EQ(LOWORD(msg.wParam), k.command) << k.key;
        // The command is looked at but not dispatched, so no dialog opens and Exit does not close
        // the window. The next message must then be the paint, which also shows that one key sent
        // one command.
        if (msg.message == WM_COMMAND) {
            ASSERT_TRUE(GetMessage(&msg, nullptr, 0, 0));
        }
        EXPECT_EQ(msg.message, WM_PAINT);
        // Dispatching the paint validates the window, so the next key starts from the same state.
        DispatchMessage(&msg);
    }
    // The menu shows the keys of its items.
    EXPECT_EQ(menuItem("Read &DXF...")->shortcut(), QKeySequence("Ctrl+O"));
    EXPECT_EQ(menuItem("&ReDraw")->shortcut(), QKeySequence("F5"));
}

TEST_F(Viewer, StatusBarNamesTheFileCountsAndThePointer) {
    EXPECT_EQ(title(), "Windows DXF Viewer");
    kit::writeFile(dir / "plan.dxf", crossDxf());
    drawpane::dxfReader = fakeReader;
    struct Case {
        bool whole;
        long drawn, skipped;
        std::string counts;
    } cases[] = {
        {false, 2, 3, "2 drawn, 3 skipped"},
        {false, 0, 4, "no lines or polylines, 4 skipped (View > Whole drawing)"},
        {true, 0, 4, "nothing to draw, 4 skipped"},
        {true, 7, 0, "7 drawn, 0 skipped"},
    };
    for (const Case& c : cases) {
        // Set directly instead of through the menu, whose command would read the file again. The
        // same counts of 0 drawn and 4 skipped then give different advice in the two kinds of
        // reading.
        viewer.wholeDrawing = c.whole;
        fake.drawn = c.drawn;
        fake.skipped = c.skipped;
        readDxf("plan.dxf");
        EXPECT_EQ(title(), "Windows DXF Viewer - plan.dxf");
        const auto parts = status();
        ASSERT_GE(parts.size(), 2u);
        EXPECT_EQ(parts[0], "plan.dxf");
        EXPECT_EQ(parts[1], c.counts);
    }
    // The drawing coordinates under the pointer: extents 0..1000 both ways.
    drawpane::extents = {0, 0, 1000, 1000};
    const RECT rc = client();
    struct Point {
        QPoint at;
        double x, y;
    } points[] = {{QPoint(rc.right / 2, rc.bottom / 2), 500, 500},
                  {QPoint(rc.right / 4, rc.bottom / 4), 250, 750},
                  {QPoint(0, rc.bottom), 0, 0}};
    // y runs upwards in the drawing: a quarter down from the top is 750, and the lower left corner
    // is 0, 0. The tolerance of 3 is needed because one pixel spans more than one unit; 1000 units
    // over 640 pixels make about 1.6.
    for (const Point& p : points) {
        sendMouse(clientArea(), QEvent::MouseMove, p.at, Qt::NoButton, Qt::NoButton);
        const auto parts = status();
        ASSERT_EQ(parts.size(), 3u);
        double x = -1, y = -1;
        ASSERT_EQ(std::sscanf(parts[2].c_str(), "x %lf y %lf", &x, &y), 2) << parts[2];
        EXPECT_NEAR(x, p.x, 3) << parts[2];
        EXPECT_NEAR(y, p.y, 3) << parts[2];
    }
}

// With the real reader: the kinds skipped, most first, and a file's faults with their lines.
TEST_F(Viewer, StatusBarNamesTheKindsSkippedAndTheFaults) {
    drawpane::dxfReader = drawpane::readDxfDrawing;
    const std::vector<std::string> entities = {
        "  0", "SECTION", "  2", "ENTITIES", "  0", "LINE", " 10", "0", " 20", "0", " 11", "5", " 21", "5",
        "  0", "REGION", "  8", "0", "  0", "3DSOLID", "  8", "0", "  0", "REGION", "  8", "0", "  0", "ENDSEC"};
    std::vector<std::string> ended = entities, abc = entities;
    ended.insert(ended.end(), {"  0", "EOF"});
    abc.insert(abc.end(), {"  0", "EOF"});
    abc[7] = "abc";
    struct Case {
        bool whole;
        std::vector<std::string> lines;
        std::string counts;
    } cases[] = {
        {true, ended, "1 drawn, 3 skipped: 2 REGION, 1 3DSOLID"},
        {true, entities, "1 drawn, 3 skipped: 2 REGION, 1 3DSOLID; ends before its end at line 28"},
        {true, abc, "nothing to draw, 4 skipped: 2 REGION, 1 3DSOLID, 1 LINE; 1 value that is not a number skipped, at line 8"},
        {false, ended, "1 drawn, 3 skipped: 2 REGION, 1 3DSOLID"},
    };
    for (const Case& c : cases) {
        viewer.wholeDrawing = c.whole;
        kit::writeFile(dir / "k.dxf", kit::dxfText(c.lines));
        readDxf("k.dxf");
        const auto parts = status();
        ASSERT_GE(parts.size(), 2u);
        EXPECT_EQ(parts[1], c.counts);
    }
}

TEST_F(Viewer, ADroppedFileOpens) {
    kit::writeFile(dir / "p.dxf", crossDxf("250"));
    readDxf("p.dxf");
    // pic.wmf records the line at 250 while q.dxf has it at 750, so the third operation tells
    // which of the two was opened.
    HMETAFILE copy = CopyMetaFile(viewer.currentPicture, (dir / "pic.wmf").c_str());
    DeleteMetaFile(copy);
    kit::writeFile(dir / "q.dxf", crossDxf("750"));
    struct Drop {
        std::string name;
        std::string title;
        std::uint16_t action;
        std::string line;
    } drops[] = {{"q.dxf", "Windows DXF Viewer - q.dxf", drawpane::paintReadDxf, "M 750 1000"},
                 {"pic.wmf", "Windows DXF Viewer - pic.wmf", drawpane::paintLoadMetafile, "M 250 1000"}};
    for (const Drop& d : drops) {
        QMimeData data;
        data.setUrls({QUrl::fromLocalFile(QString::fromStdString(dir / d.name))});
        QDropEvent drop(QPointF(10, 10), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QDragEnterEvent enter(QPoint(10, 10), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        // The enter event comes first, as in a real drag: Qt delivers a drop to a widget that has
        // accepted the enter.
        QApplication::sendEvent(clientArea(), &enter);
        EXPECT_TRUE(enter.isAccepted());
        QApplication::sendEvent(clientArea(), &drop);
        EXPECT_TRUE(drop.isAccepted());
        // The drop just chooses the action by the kind of file, DXF reading or metafile loading.
        // The picture and the title follow with the paint.
        EXPECT_EQ(viewer.paintAction, d.action) << d.name;
        paint();
        EXPECT_EQ(title(), d.title);
        const Ops ops = opsOf(viewer.currentPicture);
        ASSERT_EQ(ops.size(), 4u) << d.name;
        EXPECT_EQ(ops[2], d.line);
    }
    EXPECT_TRUE(clientArea()->acceptDrops());
}

// Declared here because the next test uses it before its definition. The later unnamed namespace
// is the same one within this source file, so both name one function.
bool untilSharp(HWND hwnd);

// A drawing (DWG) opens from the dialog, by a drop and by its name, told by its first bytes;
// a damaged one gives one box in the converter's words and the window keeps its picture.
TEST_F(Viewer, DrawingsOpenFromTheDialogADropAndTheirName) {
    // A helper program writes the sample drawings into the temporary folder; the test stops here
    // if it fails, as nothing below would have a file to open.
    ASSERT_EQ(std::system(("'" BIN_DIR "/sample_drawings' '" + dir.path + "' >/dev/null").c_str()), 0);
    const std::string r11 = kit::readFile(dir / "plan-r11.dwg");
    kit::writeFile(dir / "plan-r11.dxf", r11);  // a drawing, whatever its name
    kit::writeFile(dir / "damaged.dwg", r11.substr(0, r11.size() / 2));
    viewer.wholeDrawing = true;
    readDxf("plan-r11.dwg");
    EXPECT_EQ(title(), "Windows DXF Viewer - plan-r11.dwg");
    const Ops fromDialog = opsOf(viewer.currentPicture);
    EXPECT_GT(fromDialog.size(), 20u);
    // The sharp picture comes from the drawing thread, so it has to be waited for before the image
    // is kept for the comparison at the end.
    ASSERT_TRUE(untilSharp(hwnd));
    const QImage drawn = shown().copy();
    // Compared with a corner pixel, because on a dark ground a count of dark pixels would count
    // the ground.
    int ink = 0;  // pixels other than the ground's
    for (int y = 0; y < drawn.height(); ++y)
        for (int x = 0; x < drawn.width(); ++x) ink += drawn.pixel(x, y) != drawn.pixel(0, 0);
    EXPECT_GT(ink, 100);

    for (const char* name : {"plan-r11.dxf", "plan-r9.dwg"}) {
        QMimeData data;
        data.setUrls({QUrl::fromLocalFile(QString::fromStdString(dir / name))});
        QDragEnterEvent enter(QPoint(10, 10), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(clientArea(), &enter);
        QDropEvent drop(QPointF(10, 10), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(clientArea(), &drop);
        EXPECT_TRUE(drop.isAccepted());
        EXPECT_EQ(viewer.paintAction, drawpane::paintReadDxf) << name;
        paint();
        EXPECT_EQ(title(), std::string("Windows DXF Viewer - ") + name);
        EXPECT_GT(opsOf(viewer.currentPicture).size(), 20u) << name;
    }
    readDxf("plan-r11.dxf");
    // The same bytes under a .dxf name give the same operations. It also makes the r11 plan the
    // current picture again after the r9 one, which the check of the damaged file relies on.
    EXPECT_EQ(opsOf(viewer.currentPicture), fromDialog);

    messages.clear();
    readDxf("damaged.dwg");
    EXPECT_EQ(messages, std::vector<std::string>{cwdFile("damaged.dwg") + " is not a valid .DWG file"});
    EXPECT_EQ(opsOf(viewer.currentPicture), fromDialog);
    // After the refused file the window draws the kept drawing anew through the thread, so the
    // comparison has to wait here too.
    ASSERT_TRUE(untilSharp(hwnd));
    EXPECT_EQ(shown(), drawn);
}

// The export must report on stderr, return 1 and leave an existing output alone for each way a
// reading can fail, although the fake has already drawn its diagonal by then. A good reading
// replaces the output.
TEST_F(Viewer, ExportFailsWithTheReadersCauseAndLeavesTheOutput) {
    kit::writeFile(dir / "in.dxf", crossDxf());
    const std::string out = dir / "out.png";
    kit::writeFile(out, "precious");
    drawpane::dxfReader = fakeReader;
    struct Case {
        int result;
        int cause;
        std::string line;
    } cases[] = {
        {drawpane::dxfNotDxf, 0, ": is not a DXF file\n"},
        {drawpane::dxfBinaryDxf, 0, ": is a binary DXF file: only the whole drawing reads it\n"},
        {drawpane::dxfReadFailed, EIO, ": Input/output error\n"},
        {drawpane::dxfNotOpened, EACCES, ": Permission denied\n"},
    };
    for (const Case& c : cases) {
        fake.result = c.result;
        fake.cause = c.cause;
        testing::internal::CaptureStderr();
        EXPECT_EQ(drawpane::exportPicture(out.c_str(), (dir / "in.dxf").c_str(), 50, 50, true), 1);
        const std::string said = testing::internal::GetCapturedStderr();
        EXPECT_EQ(said, "drawpane: " + (dir / "in.dxf") + c.line);
        // The last argument of exportPicture decides between the whole drawing and lines and
        // polylines; here it was true, in the successful call below it is false.
        EXPECT_TRUE(fake.whole);
    }
    EXPECT_TRUE(kit::readFile(out) == "precious");  // kept
    // The folder holds just the input and the output, so a failed export leaves no temporary file
    // behind.
    EXPECT_EQ(dir.scratch.names(), (std::vector<std::string>{"in.dxf", "out.png"}));
    fake.result = drawpane::dxfRead;
    EXPECT_EQ(drawpane::exportPicture(out.c_str(), (dir / "in.dxf").c_str(), 50, 50, false), 0);
    EXPECT_FALSE(fake.whole);
    EXPECT_FALSE(kit::readFile(out) == "precious");  // replaced
}

// High DPI (the screen scaled by 2): the first window fits the screen, and the window's picture
// is kept at the screen's resolution with smooth lines. Runs itself again with the scale set.
TEST(ViewerHighDpi, TheFirstWindowFitsTheScreenAndLinesAreSmooth) {
    if (!std::getenv("QT_SCALE_FACTOR")) {
        // Qt reads the scale when the application object is made, which may have happened already,
        // so a new process is needed. The path has this process's number because /proc/self would
        // mean the shell that system() starts. The variable is set in the child, which therefore
        // goes on past this branch.
        const std::string cmd = "QT_SCALE_FACTOR=2 QT_QPA_PLATFORM=offscreen /proc/" + std::to_string(::getpid()) +
                                "/exe --gtest_filter=ViewerHighDpi.* >/dev/null 2>&1";
        const int status = std::system(cmd.c_str());
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the run with QT_SCALE_FACTOR=2 failed";
        return;
    }
    kit::ensureQtApp();
    viewer = drawpane::ViewerState{};
    viewer.instance = &drawpane::kDrawpaneModule;
    const WNDCLASS wc{0, drawpane::DRAWPANEWNDPROC, 0, 0, &drawpane::kDrawpaneModule, IDI_APPLICATION,
                      IDC_ARROW, WHITE_BRUSH, "drawpaneMenu", "drawpane"};
    ASSERT_TRUE(RegisterClass(&wc));
    HWND hwnd = CreateWindow("drawpane", "Windows DXF Viewer", WS_OVERLAPPEDWINDOW, CW_USEDEFAULT, CW_USEDEFAULT,
                             CW_USEDEFAULT, CW_USEDEFAULT, nullptr, LoadMenu(viewer.instance, "drawpaneMenu"),
                             viewer.instance, nullptr);
    ASSERT_NE(hwnd, nullptr);
    ShowWindow(hwnd, SW_SHOWNORMAL);
    QApplication::processEvents();
    const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
    EXPECT_TRUE(area.contains(hwnd->frame->frameGeometry())) << area.width() << "x" << area.height();
    EXPECT_EQ(hwnd->backing.devicePixelRatio(), 2.0);
    // The image has two pixels for one unit of the widget in each direction; an image of the
    // widget's own size would be enlarged and blurred.
    EXPECT_EQ(hwnd->backing.size(), hwnd->client->size() * 2);
    // A diagonal picture: antialiased, so grey as well as black along it.
    viewer.currentPicture = [] {
        const HDC dc = CreateMetaFile(nullptr);
        MoveTo(dc, 0, 0);
        LineTo(dc, 1000, 700);
        return CloseMetaFile(dc);
    }();
    viewer.pictureLoaded = true;
    viewer.paintAction = drawpane::paintReplay;
    InvalidateRect(hwnd, nullptr, 1);
    UpdateWindow(hwnd);
    // Below 64 counts as black, 64 to 223 as grey, and the rest as ground. Without smoothing a
    // line would have black pixels but no grey ones.
    int black = 0, grey = 0;
    for (int y = 0; y < hwnd->backing.height(); ++y)
        for (int x = 0; x < hwnd->backing.width(); ++x) {
            const int g = qGray(hwnd->backing.pixel(x, y));
            black += g < 64;
            grey += g >= 64 && g < 224;
        }
    EXPECT_GT(black, 0);
    EXPECT_GT(grey, 0);
    DestroyWindow(hwnd);
}

}  // namespace

namespace {

// Runs the message loop until the whole drawing's thread has a picture and the window has
// painted it; false when none comes within 20 s (a stuck thread).
bool untilSharp(HWND hwnd) {
    constexpr UINT kGiveUp = WM_USER + 7;
    QTimer timer;
    timer.setSingleShot(true);
    // GetMessage blocks until a message arrives, so a time limit checked in the loop would not be
    // reached. The posted message wakes it and ends the wait.
    QObject::connect(&timer, &QTimer::timeout, [] { PostMessage(nullptr, kGiveUp, 0, 0); });
    timer.start(20000);
    for (;;) {
        MSG msg;
        // GetMessage also returns false when the quit message comes, which counts as no picture.
        if (!GetMessage(&msg, nullptr, 0, 0) || msg.message == kGiveUp) return false;
        // Other messages are dispatched and the wait goes on. For the awaited one, the window
        // first gets the message with the new picture, and UpdateWindow then paints it before the
        // caller looks at the image.
        const bool ready = msg.message == drawpane::kWholePictureReady;
        DispatchMessage(&msg);
        if (ready) {
            UpdateWindow(hwnd);
            return true;
        }
    }
}

}  // namespace

// The whole drawing in the window: on a dark ground with colour 7 white, in proportion; a wheel
// notch shows the last picture scaled about the pointer at once, then the sharp one from the
// drawing thread; Light background turns the ground white and colour 7 black; Keep proportions
// off stretches the drawing to the window. Draw to Clipboard offers the picture shown.
TEST_F(Viewer, TheWholeDrawingIsDrawnOffTheWindowsThreadAndScaledAtOnceWhenZoomed) {
    kit::writeFile(dir / "c.dxf", kit::dxfText({"  0", "SECTION", "  2", "ENTITIES", "  0", "CIRCLE", "  8", "0",
                                                " 10", "0", " 20", "0", " 40", "10", "  0", "ENDSEC", "  0", "EOF"}));
    // Chosen before a file is open. The whole drawing keeps proportions from the start, while
    // lines and polylines start stretched.
    command(drawpane::cmdWholeDrawing);
    EXPECT_TRUE(menuItem("&Keep proportions")->isChecked());
    readDxf("c.dxf");
    ASSERT_TRUE(untilSharp(hwnd));
    const RECT rc = client();
    const QRgb white = qRgb(255, 255, 255), black = qRgb(0, 0, 0);
    EXPECT_EQ(shown().pixel(0, 0), black);
    // boxOf gives the smallest rectangle around the pixels of a colour. Around a circle it should
    // be square, so width against height measures distortion.
    const QRect fitted = kit::boxOf(shown(), white);
    EXPECT_NEAR(fitted.width(), fitted.height(), 2);
    EXPECT_NEAR(fitted.center().x(), rc.right / 2, 2);
    EXPECT_NEAR(fitted.height(), rc.bottom * 0.94, 3);  // the height less a margin of 3 % each side
    // Draw to Clipboard offers the picture shown.
    command(drawpane::cmdDrawToClipboard);
    const QMimeData* data = QGuiApplication::clipboard()->mimeData();
    ASSERT_TRUE(data && data->hasImage());
    EXPECT_EQ(qvariant_cast<QImage>(data->imageData()).convertToFormat(QImage::Format_RGB32), shown());
    paint();

    // A notch out about the circle's left edge: the copy at once, 0.8 times as large.
    const QPoint at(fitted.left(), fitted.center().y());
    sendWheel(clientArea(), at, -WHEEL_DELTA);
    // This paint comes before the message loop has run, so the sharp picture cannot have been
    // taken yet: what is seen is the old one scaled. One notch out divides by 1.25, a factor of
    // 0.8.
    paint();
    const QRect copy = kit::boxOf(shown(), white);
    EXPECT_NEAR(copy.width(), fitted.width() * 0.8, 3);
    EXPECT_NEAR(copy.left(), at.x(), 2);
    ASSERT_TRUE(untilSharp(hwnd));
    const QRect sharp = kit::boxOf(shown(), white);
    // The sharp picture must fall where the scaled copy was, or the drawing would jump when it
    // arrives.
    EXPECT_NEAR(sharp.width(), copy.width(), 2);
    EXPECT_NEAR(sharp.height(), sharp.width(), 2);
    EXPECT_LT(darkPixels(shown()), rc.right * rc.bottom);  // the ring drawn, one pixel wide

    command(drawpane::cmdLightBackground);
    EXPECT_TRUE(menuItem("Light &background")->isChecked());
    paint();
    ASSERT_TRUE(untilSharp(hwnd));
    EXPECT_EQ(shown().pixel(0, 0), white);
    // The same width as before: changing the ground redraws the picture in other colours but keeps
    // the zoom.
    EXPECT_NEAR(kit::boxOf(shown(), black).width(), sharp.width(), 2);

    // The zoom is undone first, so that the box measured below depends on the stretching alone.
    command(drawpane::cmdFit);
    command(drawpane::cmdKeepProportions);
    EXPECT_FALSE(menuItem("&Keep proportions")->isChecked());
    paint();
    ASSERT_TRUE(untilSharp(hwnd));
    const QRect stretched = kit::boxOf(shown(), black);
    // The margin is 3 % of the shorter side, the height, on both sides in both directions. With
    // 640 x 400 that leaves 640 - 24 = 616 across and 376 down.
    EXPECT_NEAR(stretched.width(), rc.right - rc.bottom * 0.06, 4);  // the margin of the shorter side
    EXPECT_NEAR(stretched.height(), rc.bottom * 0.94, 4);
    EXPECT_FALSE(viewer.keepProportions);  // the lines and polylines keep their own switch
}
