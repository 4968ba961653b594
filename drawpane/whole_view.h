// DRAWPANE: the whole drawing drawn for the window on a thread of its own. The window asks for
// the view it needs at each paint and shows at once the last picture finished (scaled to the
// new view); the newest view asked for is drawn next, a drawing under way for an older view
// stops, and `ready` is called (on the drawing thread) when a picture is finished.
#pragma once
#include <QImage>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "drawpane/whole_picture.h"

namespace drawpane {

class WholeView {
public:
    struct View {
        WholeMapping mapping;  // in device pixels
        int width = 0, height = 0;
        Ground ground = Ground::dark;
        bool operator==(const View& o) const {
            return mapping.sx == o.mapping.sx && mapping.sy == o.mapping.sy && mapping.ox == o.mapping.ox &&
                   mapping.oy == o.mapping.oy && width == o.width && height == o.height && ground == o.ground;
        }
    };
    explicit WholeView(std::function<void()> ready);
    ~WholeView();
    WholeView(const WholeView&) = delete;
    WholeView& operator=(const WholeView&) = delete;

    // A new picture (nullptr: none); the pictures of the last one are dropped.
    void setPicture(std::shared_ptr<const WholePicture> picture);
    // setPicture unless it is the picture already.
    void setPictureOnce(const std::shared_ptr<const WholePicture>& picture);
    // The last picture finished and the view it shows (a null image before the first), and
    // why it was cut short; true when it shows `wanted`, else `wanted` is drawn next.
    bool latest(const View& wanted, QImage& image, View& shows, std::string& cut);

private:
    void work();
    std::function<void()> ready_;
    std::mutex mutex_;
    std::condition_variable wake_;
    std::shared_ptr<const WholePicture> picture_;
    View wanted_, drawing_, shows_;
    bool asked_ = false, busy_ = false, quit_ = false;
    unsigned generation_ = 0;  // of the view asked for last
    QImage image_;
    std::string cut_;
    std::thread thread_;
};

}  // namespace drawpane
