/*
 * Plays a GIF's frames onto a bitmap canvas, either inside the caller's call or on a thread.
 * DrawOn creates a painter, which runs passes over the frames: wait for the last delay, read the
 * frame's extensions, then paint directly or through a backup picture that carries out the
 * disposal methods. With a thread, painting and handlers are sent to the work queue of the thread
 * that built the painter, so that thread has to serve its queue. PainterFinished takes a painter
 * off the image, which the stopping loops wait for before they join its thread.
 */
#include "codecs/gif/gif_painter.h"

#include <algorithm>
#include <chrono>

#include "codecs/gif/gif_image.h"
#include "platform/clock.h"
#include "platform/exceptions.h"

namespace vorlix {

// --- event and clock ---

void TWakeEvent::Signal() {
    {
        // The flag changes under the lock, so a waiter cannot test it, miss the change and then go
        // to sleep. Notifying after the lock is released lets the woken thread take it at once.
        std::lock_guard<std::mutex> lock(mutex_);
        signalled_ = true;
    }
    cv_.notify_one();
}

bool TWakeEvent::WaitFor(int ms) {
    // A signal given before the wait still counts and ends it at once. Taking it clears the flag,
    // so several signals before one wait act as a single one. A negative ms waits without limit.
    std::unique_lock<std::mutex> lock(mutex_);
    auto ready = [&] { return signalled_; };
    if (ms < 0) cv_.wait(lock, ready);
    else if (!cv_.wait_for(lock, std::chrono::milliseconds(ms), ready)) return false;
    signalled_ = false;
    return true;
}

bool TWakeEvent::TryTake() {
    std::lock_guard<std::mutex> lock(mutex_);
    bool was = signalled_;
    signalled_ = false;
    return was;
}

uint32_t TPainterClock::NowMs() { return TickCountMs(); }
void TPainterClock::SleepMs(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }
bool TPainterClock::WaitForWake(TWakeEvent& event, int ms) { return event.WaitFor(ms); }
void TPainterClock::Yield() { std::this_thread::yield(); }

namespace {
std::shared_ptr<TPainterClock> RealClock() {
    static std::shared_ptr<TPainterClock> clock = std::make_shared<TPainterClock>();
    return clock;
}

constexpr unsigned Bit(GIFDisposalMethod method) { return 1u << unsigned(method); }

// The set of disposal methods used by the frames' graphic control extensions, one bit per method.
unsigned DisposalSet(TGIFImage& image) {
    unsigned set = 0;
    for (auto& f : image.Frames())
        for (auto& e : f->FrameExtensions())
            if (auto* gce = dynamic_cast<const TGIFGraphicControlExtension*>(e.get()))
                set |= Bit(gce->DisposalMethod());
    return set;
}

// The frame stays where the next one is drawn.
bool LeavesFrameInPlace(GIFDisposalMethod method) {
    return method == GIFDisposalMethod::NoDisposalSpecified || method == GIFDisposalMethod::DoNotDispose;
}
}  // namespace

// --- the painter ---

TGIFPainter::TGIFPainter(TGIFImage* image, uint16_t options, const TRect& rect, Bitmap* canvas, TGIFPainter** ownerSlot,
                         std::shared_ptr<TPainterClock> clock)
    : image_(image),
      canvas_(canvas),
      rect_(rect),
      options_(options),
      speed_(image->PlaybackSpeed),
      threaded_((options & DrawThreaded) != 0),
      ownerSlot_(ownerSlot),
      clock_(clock ? std::move(clock) : RealClock()),
      owner_(TWorkQueue::Current()) {
    // Only a threaded animation with more than one frame has waits to cut short. Speed 0 gets an
    // event too, since it waits until woken; a negative speed does not wait at all.
    if ((options_ & DrawThreaded) && (options_ & DrawAnimated) && image->Frames().Count() > 1 && speed_ >= 0)
        wake_ = std::make_unique<TWakeEvent>();

    if (image->PaintBackgroundColor != kNoColor) backgroundColor_ = ColorOfWord(image->PaintBackgroundColor);
    else if (image->ScreenHeader().ColorMap().Count() > 0)
        backgroundColor_ = ColorOfWord(image->ScreenHeader().BackgroundColor());
    else backgroundColor_ = kWhite;  // the window colour of a default desktop

    // Extra bitmaps are made only for disposal methods that occur, so frames that all stay in
    // place are painted straight onto the canvas. Clearing at each pass erases as
    // RestoreToBackground does, hence the added bit.
    unsigned disposals = DisposalSet(*image);
    if (options_ & DrawClearEachPass) disposals |= Bit(GIFDisposalMethod::RestoreToBackground);
    const int w = rect_.Width();
    const int h = rect_.Height();
    const TRect full(0, 0, w, h);
    // What lay under the animation is kept from before the first frame: a transparent picture is
    // erased by putting these pixels back, not by filling with a colour.
    if ((disposals & Bit(GIFDisposalMethod::RestoreToBackground)) && (options_ & DrawTransparent)) {
        background_ = std::make_unique<Bitmap>();
        background_->SetSize(w, h);
        background_->CopyCanvasRect(full, *canvas_, rect_);
    }
    // The backup holds the running picture without the frames that must vanish again, and its
    // existence makes PlayPass choose PaintFrameComposed. The scratch bitmap serves
    // RestoreToPrevious frames that cannot go straight onto the canvas.
    if (disposals & (Bit(GIFDisposalMethod::RestoreToBackground) | Bit(GIFDisposalMethod::RestoreToPrevious))) {
        backup_ = std::make_unique<Bitmap>();
        backup_->SetBrushColor(backgroundColor_);
        backup_->SetSize(w, h);
        backup_->CopyCanvasRect(full, *canvas_, rect_);
        scratch_ = std::make_unique<Bitmap>();
        scratch_->SetBrushColor(backgroundColor_);
        scratch_->SetSize(w, h);
    }
}

TGIFPainter::~TGIFPainter() {
    // The thread's function works on this object, so the members must outlive it. A thread that
    // was never started or is already joined is not joinable and is passed over.
    if (thread_.joinable()) thread_.join();
}

void TGIFPainter::Join() {
    if (thread_.joinable()) thread_.join();
}

void TGIFPainter::StartPainter() {
    // A second start is ignored: assigning a new std::thread over one that is still joinable would
    // terminate the program.
    if (!threaded_ || started_) return;
    started_ = true;
    thread_ = std::thread([this] {
        RunAnimation();
        // The termination step belongs to the owner; when its queue is gone it runs here.
        if (!owner_->Send([this] { PainterFinished(); })) PainterFinished();
    });
}

void TGIFPainter::StopPainter() {
    // Set before the signal, so that the thread finds it when it wakes. This only asks for the end
    // and does not wait for it; without the signal a painter at speed 0 would sleep on.
    stopped_ = true;
    if (threaded_) {
        if (wake_) wake_->Signal();
        priority_ = kNormalThreadPriority;
    }
}

void TGIFPainter::PainterFinished() {
    if (image_) {
        std::lock_guard<std::recursive_mutex> lock(image_->painterLock_);
        // The slot may already point to another painter, so it is cleared only when it still names
        // this one.
        if (ownerSlot_ && *ownerSlot_ == this) *ownerSlot_ = nullptr;
        auto& live = image_->livePainters_;
        live.erase(std::remove(live.begin(), live.end(), this), live.end());
        // A null image marks the painter as finished: ReapFinishedPainters looks for it, and paint
        // work that still runs afterwards returns early.
        image_ = nullptr;
    }
    backup_.reset();
    scratch_.reset();
    background_.reset();
    wake_.reset();
}

void TGIFPainter::RunOnMainThread(const std::function<void()>& work) {
    // Work is dropped once the painter is stopped, so a stopped painter raises no further
    // handlers, EndPaint included.
    if (stopped_) return;
    if (!threaded_) {
        work();
        return;
    }
    if (!owner_->Send(work)) stopped_ = true;
}

void TGIFPainter::Raise(const TGIFPainterHandler& handler) {
    if (handler) RunOnMainThread([this, &handler] { handler(*this); });
}

bool TGIFPainter::CanvasAlive() const {
    // A memory canvas is gone for drawing once it holds no pixels any more.
    return canvas_ && !canvas_->Empty();
}

void TGIFPainter::RunAnimation() {
    try {
        checkCanvas_ = (options_ & DrawCheckCanvas) != 0;
        if (!stopped_) PlayPasses();
        frameIndex_ = -1;
        Raise(Handlers.EndPaint);
    } catch (...) {
        stopped_ = true;
        // An exception that left a std::thread's function would terminate the program, so it is
        // kept here. For a painter run inside the call, CreatePainter throws it again after the
        // cleanup.
        savedError_ = std::current_exception();
    }
}

void TGIFPainter::PlayPasses() {
    const bool looped = (options_ & DrawAnimated) && (options_ & DrawLooped);
    const bool forever = (options_ & DrawLoopForever) != 0;
    frameIndex_ = 0;
    Raise(Handlers.StartPaint);
    firstPainted_ = false;
    TAnimationRun run;
    // Zero sends the first WaitForDelay into its yield branch, so a threaded painter shows its
    // first frame without a wait.
    run.delay = threaded_ ? 0 : 1;
    previousDisposal_ = GIFDisposalMethod::DoNotDispose;
    run.delayStart = clock_->NowMs();
    // Only a positive count goes down, so -1 runs until stopped. With looping on, a LoopCount of 3
    // read in the first pass is 2 after that pass, then 1, then 0: three passes in all.
    while ((run.passesLeft != 0 || forever) && !stopped_) {
        PlayPass(run);
        if (run.passesLeft > 0) --run.passesLeft;
        if (!looped) break;
    }
}

void TGIFPainter::PlayPass(TAnimationRun& run) {
    const bool animated = (options_ & DrawAnimated) != 0;
    // Later passes begin at the frame that carried the loop extension, so frames before it are
    // shown once. Since firstPainted_ is still false in the first pass, Loop is raised only for
    // repeats.
    frameIndex_ = run.loopPoint;
    if (firstPainted_) Raise(Handlers.Loop);
    for (;;) {
        TGIFSubImage* frame = FrameToPaint();
        // An empty frame ends the pass.
        if (!frame || stopped_) break;
        WaitForDelay(run);
        // A wait or a handler can stop the painter, so the flag is tested again after each of
        // them.
        if (stopped_) break;
        Raise(Handlers.FramePaint);
        if (stopped_) break;

        // Read before painting, because PlaceFrame chooses the target from this frame's disposal
        // and the previous one's. The previous value moves on only after the paint.
        const int delayTime = ReadFrameControls(*frame, run);
        if (backup_) RunOnMainThread([this] { PaintFrameComposed(); });
        else RunOnMainThread([this] { PaintFrameDirect(); });
        previousDisposal_ = currentDisposal_;
        if (stopped_) break;
        // The delay belongs to the frame just shown and is waited for at the top of the next
        // round, before its successor is painted.
        run.delay = FrameDelay(delayTime);

        const int shown = frameIndex_;
        Raise(Handlers.AfterPaint);
        if (stopped_) break;
        // A handler that moved to another frame is followed.
        if (frameIndex_ == shown) ++frameIndex_;
        if (!animated) break;
    }
}

TGIFSubImage* TGIFPainter::FrameToPaint() {
    std::lock_guard<std::recursive_mutex> lock(image_->RenderLock());
    if (frameIndex_ < image_->Frames().Count() && !image_->Frames()[frameIndex_].Empty())
        return image_->Frames().Item(frameIndex_);
    return nullptr;
}

int TGIFPainter::ReadFrameControls(const TGIFSubImage& frame, TAnimationRun& run) {
    const bool forever = (options_ & DrawLoopForever) != 0;
    // A frame without a control extension stays in place; if it has several, the last one sets the
    // disposal.
    currentDisposal_ = GIFDisposalMethod::DoNotDispose;
    std::lock_guard<std::recursive_mutex> lock(image_->RenderLock());
    for (auto& e : frame.FrameExtensions()) {
        if (auto* loop = dynamic_cast<const TGIFAppExtNSLoop*>(e.get())) {
            // Only the first loop extension of the run counts.
            if (!run.looping) {
                // The run outlasts its passes, so meeting the same extension again in the next
                // pass does not start the count afresh.
                run.looping = true;
                run.passesLeft = loop->LoopCount;
                run.loopPoint = frameIndex_;
                // A threaded endless loop becomes -1. Without a thread a count of 0 stays 0, which
                // ends the run after this pass unless DrawLoopForever is set.
                if ((loop->LoopCount == 0 || forever) && threaded_) run.passesLeft = -1;
            }
        } else if (auto* gce = dynamic_cast<const TGIFGraphicControlExtension*>(e.get())) {
            currentDisposal_ = gce->DisposalMethod();
        }
    }
    return frame.ControlExtension() ? frame.ControlExtension()->DelayTime() : 0;
}

int TGIFPainter::FrameDelay(int delayTime) const {
    if (delayTime <= 0) return kDefaultFrameDelay;
    const int delay = std::max(delayTime, kMinFrameDelay);
    // Without a thread the wait holds up the caller, so long delays are capped there.
    return threaded_ ? delay : std::min(delay, kMaxFrameDelay);
}

void TGIFPainter::WaitForDelay(TAnimationRun& run) {
    if (run.delay <= 0) {
        clock_->Yield();
        return;
    }
    {
        // The next frame is rendered here, so that only the copy is left for the owner.
        std::lock_guard<std::recursive_mutex> lock(image_->RenderLock());
        if (frameIndex_ < image_->Frames().Count()) image_->Frames()[frameIndex_].RenderFrame();
    }
    // Tick values are only subtracted as unsigned 32-bit numbers, so a counter that wraps still
    // gives the elapsed time: 5 - 4294967290 is 11.
    uint32_t now = clock_->NowMs();
    constexpr int kEndless = -1;
    int ms;
    if (speed_ > 0) {
        // Half of what the last cycle overran its plan is taken off this wait.
        int64_t overrun = static_cast<int32_t>(now - run.delayStart) - static_cast<int64_t>(run.oldDelay);
        // If the last cycle was planned at 100 ms and took 140, the overrun is 40 and a delay of
        // 100 ms becomes 80; at speed 200 that is a wait of 40.
        int64_t planned = static_cast<int64_t>(run.delay) * kDelayUnitMs - overrun / 2;
        // Speed 1 multiplies the value by 100, and the limit keeps even that result within 32
        // bits.
        planned = std::clamp<int64_t>(planned, INT32_MIN / 200, INT32_MAX / 200);
        ms = MulDiv(static_cast<int32_t>(planned), 100, speed_);
        run.oldDelay = ms;
    } else {
        // No event exists without a thread, so the wait gets a finite length there.
        ms = threaded_ ? kEndless : kMaxFrameDelay * kDelayUnitMs;
    }
    run.delayStart = now;
    lastPlannedDelay_ = ms;
    if (threaded_) {
        if (speed_ < 0 || !wake_) return;
        if (ms > 0 || speed_ == 0) {
            // A wake restarts the measurement. Otherwise a wait of 500 ms cut at 100 would count
            // as 400 early, and the next wait would grow by 200.
            if (clock_->WaitForWake(*wake_, speed_ == 0 ? kEndless : ms)) {
                run.oldDelay = 0;
                run.delayStart = clock_->NowMs();
            }
        }
        return;
    }
    // At least one round runs even when the overrun used up the delay, so messages are handled
    // between frames. Slices of at most 100 ms let a stop take effect soon.
    ms = std::max(ms, 1);
    while (ms > 0 && !stopped_) {
        uint32_t before = clock_->NowMs();
        clock_->SleepMs(std::min(ms, 100));
        ms -= static_cast<int>(clock_->NowMs() - before);
        ProcessPendingMessages();
    }
}

void TGIFPainter::PaintFrameDirect() {
    if (!image_) return;
    TGIFSubImage& frame = image_->Frames()[frameIndex_];
    DrawFrame(frame, *canvas_, rect_, (options_ & DrawTransparent) != 0, (options_ & DrawTiled) != 0);
    // DrawOn waits for this flag before it copies the picture out, so it is set only after the
    // drawing.
    firstPainted_ = true;
}

void TGIFPainter::PaintFrameComposed() {
    if (!image_) return;
    if (checkCanvas_ && !CanvasAlive()) {
        StopPainter();
        return;
    }
    const bool clearFirst = (options_ & DrawClearEachPass) && frameIndex_ == 0;
    const bool transparent = (options_ & DrawTransparent) != 0;
    const bool tiled = (options_ & DrawTiled) != 0;
    TGIFSubImage& frame = image_->Frames()[frameIndex_];
    const TRect full(0, 0, backup_->Width(), backup_->Height());

    const TFramePlacement place = PlaceFrame();
    if (clearFirst) RestoreBackground(*backup_, rect_);
    if (place.target) {
        // The scratch bitmap is overwritten in full, so nothing of an earlier frame drawn there
        // remains.
        if (place.fromBackup) scratch_->CopyCanvasRect(full, *backup_, full);
        DrawFrame(frame, *place.target, place.rect, transparent, tiled);
        if (place.copyToTarget) canvas_->CopyCanvasRect(rect_, *place.target, full);
        // Erased only after the copy: the canvas goes on showing the frame, while the backup is
        // ready for the next one.
        if (place.restoreAfter) RestoreBackground(*backup_, rect_);
    }
    firstPainted_ = true;
}

TGIFPainter::TFramePlacement TGIFPainter::PlaceFrame() const {
    const TRect full(0, 0, backup_->Width(), backup_->Height());
    TFramePlacement place;
    switch (currentDisposal_) {
        case GIFDisposalMethod::NoDisposalSpecified:
        case GIFDisposalMethod::DoNotDispose:
            place.target = backup_.get();
            place.rect = full;
            place.copyToTarget = true;
            break;
        case GIFDisposalMethod::RestoreToBackground:
            place.target = backup_.get();
            place.rect = full;
            place.copyToTarget = true;
            place.restoreAfter = true;
            break;
        case GIFDisposalMethod::RestoreToPrevious:
            // Such a frame never enters the backup: straight onto the target when the backup already
            // shows it as it is, else onto a copy of the backup.
            if (LeavesFrameInPlace(previousDisposal_)) {
                // After a DoNotDispose frame, a first RestoreToPrevious frame lands here and a
                // second one goes through the scratch bitmap. That copy of the backup lacks the
                // first, which thus disappears from the canvas.
                place.target = canvas_;
                place.rect = rect_;
            } else if (previousDisposal_ == GIFDisposalMethod::RestoreToBackground ||
                       previousDisposal_ == GIFDisposalMethod::RestoreToPrevious) {
                place.target = scratch_.get();
                place.rect = full;
                place.copyToTarget = true;
                place.fromBackup = true;
            }
            break;
        default: break;  // the reserved methods are not drawn
    }
    return place;
}

void TGIFPainter::RestoreBackground(Bitmap& backup, const TRect& targetRect) {
    TGIFSubImage& frame = image_->Frames()[frameIndex_];
    const bool transparent = (options_ & DrawTransparent) != 0;
    const bool tiled = (options_ & DrawTiled) != 0;
    const TRect full(0, 0, backup.Width(), backup.Height());
    const int imgW = image_->Width(), imgH = image_->Height();
    auto eachTile = [&](auto&& fn) {
        // A zero size would give a step of zero, and the loops below would never end.
        if (imgW <= 0 || imgH <= 0) return;
        // With an image 100 wide, a frame at Left 20 and a target from 0 to 250, the tiles start
        // at 20, 120 and 220.
        for (int x = targetRect.Left + frame.Left(); x < targetRect.Right; x += imgW)
            for (int y = targetRect.Top + frame.Top(); y < targetRect.Bottom; y += imgH)
                fn(TRect(x, y, x + frame.Width(), y + frame.Height()));
    };
    if (transparent) {
        if (!background_) return;
        if (!tiled) {
            TRect r = ScaleFrameRect(frame, full);
            backup.CopyCanvasRect(r, *background_, r);
        } else {
            eachTile([&](const TRect& r) { backup.CopyCanvasRect(r, *background_, r); });
        }
        return;
    }
    if (tiled && frame.Width() != imgW && frame.Height() != imgH) {
        RGBColor fill =
            image_->PaintBackgroundColor != kNoColor ? ColorOfWord(image_->PaintBackgroundColor) : backgroundColor_;
        backup.SetBrushColor(fill);
        eachTile([&](const TRect& r) { backup.FillCanvasRect(r); });
        return;
    }
    backup.FillCanvasRect(ScaleFrameRect(frame, targetRect));
}

// --- the image's side ---

int TGIFImage::LivePainterCount() {
    std::lock_guard<std::recursive_mutex> lock(painterLock_);
    return static_cast<int>(livePainters_.size());
}

void TGIFImage::ServeOwnerQueue() {
    // Only the owner's own queue is served; anything else only gives the processor away.
    if (TWorkQueue::Current()->ProcessPending() == 0) std::this_thread::yield();
}

void TGIFImage::ReapFinishedPainters() {
    // Finished painters are moved out under the lock but joined after this function has let go of
    // it; they are freed when the vector goes out of scope.
    std::vector<std::unique_ptr<TGIFPainter>> done;
    {
        std::lock_guard<std::recursive_mutex> lock(painterLock_);
        for (auto it = painters_.begin(); it != painters_.end();) {
            if (!(*it)->Image()) {
                done.push_back(std::move(*it));
                it = painters_.erase(it);
            } else {
                ++it;
            }
        }
    }
    for (auto& p : done) p->Join();
}

TGIFPainter* TGIFImage::CreatePainter(TGIFPainter** slot, Bitmap* canvas, uint16_t options, const TRect& rect) {
    std::lock_guard<std::recursive_mutex> lock(painterLock_);
    if (frames_.IsEmpty() || rect.IsEmpty()) {
        if (slot) *slot = nullptr;
        return nullptr;
    }
    // One frame leaves nothing to animate, so it is painted within this call even when a thread
    // was asked for.
    if (frames_.Count() == 1) options &= static_cast<uint16_t>(~(DrawThreaded | DrawAnimated));
    auto painter = std::make_unique<TGIFPainter>(this, options, rect, canvas, slot, PainterClock);
    TGIFPainter* p = painter.get();
    // Slot and list are filled before anything runs, so handlers can already reach the painter and
    // a stop can find it.
    if (slot) *slot = p;
    livePainters_.push_back(p);
    p->Handlers = PaintHandlers;
    if (options & DrawThreaded) {
        p->SetPriority(PainterPriority);
        painters_.push_back(std::move(painter));
        return p;
    }
    p->RunAnimation();
    p->PainterFinished();
    if (slot) *slot = nullptr;
    // Taken out before the painter is freed and thrown last, when the slot and the list no longer
    // refer to it.
    std::exception_ptr error = p->SavedError();
    painter.reset();
    if (error) std::rethrow_exception(error);
    return nullptr;
}

void TGIFImage::StopOwnPainter() {
    for (;;) {
        {
            std::lock_guard<std::recursive_mutex> lock(painterLock_);
            if (!ownPainter_) break;
            ownPainter_->StopPainter();
            // A painter without a thread is running further up this same call stack, so waiting
            // here would never end; the flag makes it leave once control returns to it.
            if (!ownPainter_->Threaded()) break;
        }
        // Served outside the block above. The painter's final step arrives as work on the owner's
        // queue and clears ownPainter_ through its slot, which ends this loop.
        ServeOwnerQueue();
    }
    ReapFinishedPainters();
    DropRenderedBitmap();
}

void TGIFImage::StopAllPainters() {
    for (;;) {
        int threaded = 0;
        {
            std::lock_guard<std::recursive_mutex> lock(painterLock_);
            if (livePainters_.empty()) break;
            for (auto it = livePainters_.rbegin(); it != livePainters_.rend(); ++it) {
                (*it)->StopPainter();
                if ((*it)->Threaded()) ++threaded;
            }
        }
        // Those left run inside calls that are still open on the stack and can only finish after
        // this returns.
        if (threaded == 0) break;
        ServeOwnerQueue();
    }
    ReapFinishedPainters();
    DropRenderedBitmap();
}

void TGIFImage::DrawBacking(Bitmap& canvas, const TRect& rect) {
    std::lock_guard<std::recursive_mutex> lock(renderLock_);
    Bitmap* first = FirstFrameBitmap();
    if (!first) return;
    if (!(PaintFlags & DrawTiled)) {
        canvas.CopyCanvasRect(rect, *first, TRect(0, 0, first->Width(), first->Height()));
        return;
    }
    if (Width() <= 0 || Height() <= 0) return;
    for (int x = rect.Left; x < rect.Right; x += Width())
        for (int y = rect.Top; y < rect.Bottom; y += Height())
            canvas.CopyCanvasRect(TRect(x, y, x + Width(), y + Height()), *first,
                                  TRect(0, 0, first->Width(), first->Height()));
}

void TGIFImage::DrawOn(Bitmap& canvas, const TRect& rect) {
    // Handlers and queued work can run during a draw and ask for another; the flag turns such a
    // nested call away.
    if (drawing_ || frames_.IsEmpty()) return;
    drawing_ = true;
    // Clears the flag on each way out, exceptions included; a flag left set would block later
    // draws.
    struct Reset {
        bool& flag;
        ~Reset() { flag = false; }
    } clearFlag{drawing_};

    canvas.TouchCanvas();
    if (frames_.Count() == 1 || !(PaintFlags & DrawAnimated)) {
        DrawFrame(frames_[0], canvas, rect, PaintFlags & DrawTransparent, PaintFlags & DrawTiled);
        return;
    }
    // An existing bitmap already carries the animation's picture, so a repaint only copies it and
    // leaves the painter undisturbed.
    if (renderedBitmap_ && !(PaintFlags & DrawDirect)) {
        DrawBacking(canvas, rect);
        return;
    }
    // The lock is recursive: StopOwnPainter and CreatePainter take it again, as does
    // PainterFinished when this thread serves its queue.
    std::lock_guard<std::recursive_mutex> lock(painterLock_);
    // A direct painter already playing on the same canvas and rectangle goes on, instead of
    // starting over at each repaint.
    if (ownPainter_ && ownPainter_->TargetCanvas() == &canvas && ownPainter_->TargetRect() == rect) return;
    StopOwnPainter();

    Bitmap* target = &canvas;
    TRect targetRect = rect;
    if (!(PaintFlags & DrawDirect)) {
        if (!renderedBitmap_) {
            auto fresh = std::make_unique<Bitmap>();
            fresh->SetSize(Width(), Height());
            std::lock_guard<std::recursive_mutex> render(renderLock_);
            renderedBitmap_ = std::move(fresh);
        }
        targetRect = TRect(0, 0, renderedBitmap_->Width(), renderedBitmap_->Height());
        // The bitmap starts as a copy of the destination, so transparent parts of the frames show
        // what lies beneath.
        renderedBitmap_->CopyCanvasRect(targetRect, canvas, rect);
        target = renderedBitmap_.get();
    }
    TGIFPainter* p = CreatePainter(&ownPainter_, target, PaintFlags, targetRect);
    if (!p) {
        // A painter that ran inside this call left its last picture on the image's own
        // bitmap; the destination is given that picture rather than nothing.
        if (!(PaintFlags & DrawDirect)) DrawBacking(canvas, rect);
        return;
    }
    p->StartPainter();
    if (!(PaintFlags & DrawDirect)) {
        // Without this wait the copy below could come before the first frame. A painter that stops
        // or finishes without painting ends it too.
        while (ownPainter_ && !ownPainter_->Stopped() && !ownPainter_->FirstPainted()) {
            // Every change the loop waits for arrives as work on this thread's queue.
            if (TWorkQueue::Current()->WaitAndProcess(20) == 0) std::this_thread::yield();
        }
        DrawBacking(canvas, rect);
    }
}

}  // namespace vorlix
