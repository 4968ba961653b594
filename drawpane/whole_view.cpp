/*
 * Draws pictures on one worker thread that sleeps until latest() leaves a request in wanted_.
 * work() copies the request under mutex_, draws with the mutex released, and locks again to store
 * the result. generation_ is the stop signal: the drawing's cancel check answers true once the
 * number differs from the one it started with.
 */
#include "drawpane/whole_view.h"

#include <utility>

namespace drawpane {

// thread_ is the last member declared, so the state work() uses is constructed before the thread
// starts.
WholeView::WholeView(std::function<void()> ready) : ready_(std::move(ready)), thread_([this] { work(); }) {}

WholeView::~WholeView() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        quit_ = true;
        // Makes a drawing under way stop early, so that join() does not wait for all of it.
        ++generation_;
    }
    wake_.notify_all();
    thread_.join();
}

void WholeView::setPicture(std::shared_ptr<const WholePicture> picture) {
    std::lock_guard<std::mutex> lock(mutex_);
    picture_ = std::move(picture);
    image_ = QImage();
    cut_.clear();
    asked_ = false;
    ++generation_;
}

void WholeView::setPictureOnce(const std::shared_ptr<const WholePicture>& picture) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (picture_ == picture) return;
    }
    // Called after the lock is released, because setPicture takes the same non-recursive mutex.
    setPicture(picture);
}

bool WholeView::latest(const View& wanted, QImage& image, View& shows, std::string& cut) {
    std::lock_guard<std::mutex> lock(mutex_);
    image = image_;
    shows = shows_;
    cut = cut_;
    if (!image_.isNull() && shows_ == wanted) return true;
    if ((asked_ && wanted_ == wanted) || (busy_ && !asked_ && drawing_ == wanted) || !picture_) return false;
    wanted_ = wanted;
    asked_ = true;
    ++generation_;
    wake_.notify_all();
    return false;
}

void WholeView::work() {
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
        wake_.wait(lock, [this] { return quit_ || asked_; });
        if (quit_) return;
        const View view = wanted_;
        const unsigned generation = generation_;
        // This copy keeps the picture alive if setPicture replaces it during the drawing.
        const std::shared_ptr<const WholePicture> picture = picture_;
        asked_ = false;
        busy_ = true;
        drawing_ = view;
        lock.unlock();
        QImage image(view.width, view.height, QImage::Format_RGB32);
        Rendered rendered;
        if (!image.isNull()) {
            rendered = renderWhole(*picture, image, view.mapping, view.ground, RenderBudget{}, [this, generation] {
                std::lock_guard<std::mutex> check(mutex_);
                return generation_ != generation;
            });
        }
        lock.lock();
        busy_ = false;
        // Finished, for the picture still shown: the nearest to what is asked for now.
        if (rendered.cancelled || image.isNull() || picture != picture_) continue;
        image_ = image;
        shows_ = view;
        cut_ = rendered.cut;
        // Released so that ready_ may call latest() without a deadlock.
        lock.unlock();
        if (ready_) ready_();
        lock.lock();
    }
}

}  // namespace drawpane
