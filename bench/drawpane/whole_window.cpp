// The viewer's window on the whole drawing of a file (on Qt's offscreen platform, W x H): the
// time from opening to the first sharp picture, then for each of a few wheel notches the time
// until the window shows the new view (the scaled copy, painted at once) and until its sharp
// picture is painted. Usage: bench_whole_window [--size WxH] [--notches N] FILE
#include <QApplication>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "drawpane/viewer.h"
#include "platform/win/qt_window.h"
#include "platform/win/window.h"

namespace {

using Clock = std::chrono::steady_clock;
double since(Clock::time_point start) { return std::chrono::duration<double, std::milli>(Clock::now() - start).count(); }

// Runs the message loop until the drawing thread's picture has been painted.
void untilSharp(win::HWND hwnd) {
    for (;;) {
        win::MSG msg;
        if (!win::GetMessage(&msg, nullptr, 0, 0)) return;
        const bool ready = msg.message == drawpane::kWholePictureReady;
        win::DispatchMessage(&msg);
        if (ready) {
            win::UpdateWindow(hwnd);
            return;
        }
    }
}

void print(const char* what, std::vector<double> ms) {
    std::sort(ms.begin(), ms.end());
    std::printf("%s: median %.1f ms, worst %.1f ms (%zu)\n", what, ms[ms.size() / 2], ms.back(), ms.size());
}

}  // namespace

int main(int argc, char** argv) {
    int width = 1200, height = 800, notches = 8;
    const char* path = nullptr;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--size") == 0 && i + 1 < argc) std::sscanf(argv[++i], "%dx%d", &width, &height);
        else if (std::strcmp(argv[i], "--notches") == 0 && i + 1 < argc) notches = std::atoi(argv[++i]);
        else path = argv[i];
    }
    if (!path) {
        std::fputs("usage: bench_whole_window [--size WxH] [--notches N] FILE\n", stderr);
        return 2;
    }
    ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
    QApplication app(argc, argv);
    using namespace win;
    drawpane::viewer.instance = &drawpane::kDrawpaneModule;
    drawpane::viewer.wholeDrawing = true;
    const WNDCLASS wc{0, drawpane::DRAWPANEWNDPROC, 0, 0, &drawpane::kDrawpaneModule, IDI_APPLICATION, IDC_ARROW,
                      WHITE_BRUSH, "drawpaneMenu", "drawpane"};
    RegisterClass(&wc);
    const HWND hwnd = CreateWindow("drawpane", "Windows DXF Viewer", WS_OVERLAPPEDWINDOW, 0, 0, width, height, nullptr,
                                   LoadMenu(drawpane::viewer.instance, "drawpaneMenu"), drawpane::viewer.instance, nullptr);
    ShowWindow(hwnd, SW_SHOWNORMAL);
    QApplication::processEvents();
    auto start = Clock::now();
    std::snprintf(drawpane::viewer.dxfPath, sizeof drawpane::viewer.dxfPath, "%s", path);
    drawpane::viewer.pictureLoaded = true;
    drawpane::viewer.paintAction = drawpane::paintReadDxf;
    InvalidateRect(hwnd, nullptr, 1);
    UpdateWindow(hwnd);
    const double readMs = since(start);
    UpdateWindow(hwnd);  // the first paint from the items asks for the sharp picture
    untilSharp(hwnd);
    std::printf("read %.0f ms, first sharp picture %.0f ms after opening\n", readMs, since(start));
    RECT rc;
    GetClientRect(hwnd, &rc);
    std::vector<double> first, sharp;
    for (int i = 0; i < notches; ++i) {
        const int turn = i < notches / 2 ? WHEEL_DELTA : -WHEEL_DELTA;
        start = Clock::now();
        SendMessage(hwnd, WM_MOUSEWHEEL, MAKEWPARAM(0, static_cast<WORD>(turn)), MAKELPARAM(rc.right * 2 / 5, rc.bottom / 2));
        UpdateWindow(hwnd);
        first.push_back(since(start));
        untilSharp(hwnd);
        sharp.push_back(since(start));
    }
    print("window shows the new view after a notch", first);
    print("window shows its sharp picture after a notch", sharp);
    DestroyWindow(hwnd);
    return 0;
}
