#pragma once
// Drawing a TGIFImage: still pictures at once, animations through a painter thread that
// steps the frames with their delays, disposal methods and loop count and hands every
// canvas operation and callback to the thread that owns the image (its work queue).
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

#include "codecs/gif/gif_extensions.h"
#include "pixels/bitmap.h"
#include "pixels/color.h"
#include "platform/work_queue.h"

namespace vorlix {

class TGIFImage;
class TGIFPainter;

constexpr int kDelayUnitMs = 12;
constexpr int kDefaultFrameDelay = 10;
constexpr int kMinFrameDelay = 3;
constexpr int kMaxFrameDelay = 1000;

// An auto-reset event: one Signal releases one wait (or the next one).
class TWakeEvent {
public:
    void Signal();
    // Waits up to ms milliseconds (endless when negative); true when signalled.
    bool WaitFor(int ms);
    // Takes a pending signal without waiting.
    bool TryTake();

private:
    std::mutex mutex_;
    std::condition_variable cv_;
    bool signalled_ = false;
};

// The time the painter sees. Tests replace it to step an animation without waiting.
class TPainterClock {
public:
    virtual ~TPainterClock() = default;
    virtual uint32_t NowMs();
    // The bounded sleeps of a painter that runs inside the drawing call.
    virtual void SleepMs(int ms);
    // A threaded painter's wait for the frame delay; true when the event ended it.
    virtual bool WaitForWake(TWakeEvent& event, int ms);
    // The processor is given away once.
    virtual void Yield();
};

using TGIFPainterHandler = std::function<void(TGIFPainter&)>;

struct TGIFPaintHandlers {
    TGIFPainterHandler StartPaint, FramePaint, AfterPaint, Loop, EndPaint;
};

class TGIFPainter {
public:
    // Constructed suspended; threaded painters start with StartPainter.
    TGIFPainter(TGIFImage* image, uint16_t options, const TRect& rect, Bitmap* canvas, TGIFPainter** ownerSlot,
                std::shared_ptr<TPainterClock> clock);
    ~TGIFPainter();
    TGIFPainter(const TGIFPainter&) = delete;
    TGIFPainter& operator=(const TGIFPainter&) = delete;

    void StartPainter();
    void StopPainter();
    void RunAnimation();
    void PainterFinished();
    // Waits for the thread of a finished painter.
    void Join();

    TGIFImage* Image() const { return image_; }
    Bitmap* TargetCanvas() const { return canvas_; }
    const TRect& TargetRect() const { return rect_; }
    uint16_t Options() const { return options_; }
    int Speed() const { return speed_; }
    int FrameIndex() const { return frameIndex_; }
    void SetFrameIndex(int i) { frameIndex_ = i; }
    GIFDisposalMethod CurrentDisposal() const { return currentDisposal_; }
    GIFDisposalMethod PreviousDisposal() const { return previousDisposal_; }
    bool Threaded() const { return threaded_; }
    bool Stopped() const { return stopped_.load(); }
    bool FirstPainted() const { return firstPainted_.load(); }
    bool Started() const { return started_; }
    // The image's PainterPriority, recorded and not applied to the thread (see TGIFImage::PainterPriority).
    int Priority() const { return priority_; }
    void SetPriority(int p) { priority_ = p; }
    // The delay planned by the last wait, in milliseconds (for the curious and the tests).
    int LastPlannedDelayMs() const { return lastPlannedDelay_.load(); }
    std::exception_ptr SavedError() const { return savedError_; }
    bool HasBackup() const { return backup_ != nullptr; }
    const Bitmap* BackupBitmap() const { return backup_.get(); }

    TGIFPaintHandlers Handlers;

private:
    // What one run of the animation carries from frame to frame.
    struct TAnimationRun {
        int passesLeft = 1;
        int loopPoint = 0;
        bool looping = false;
        int delay = 0;  // in delay units, before the next frame
        uint32_t delayStart = 0;
        int oldDelay = 0;  // the last wait planned, in milliseconds
    };
    // Where a composed frame is drawn, by its disposal method and the one before.
    struct TFramePlacement {
        Bitmap* target = nullptr;  // none: the frame is not drawn
        TRect rect;
        bool copyToTarget = false;
        bool restoreAfter = false;
        bool fromBackup = false;  // the target is the scratch picture, filled from the backup first
    };

    void RunOnMainThread(const std::function<void()>& work);
    void Raise(const TGIFPainterHandler& handler);
    void PlayPasses();
    void PlayPass(TAnimationRun& run);
    TGIFSubImage* FrameToPaint();
    // The frame's loop and graphic control extensions; returns its delay time.
    int ReadFrameControls(const TGIFSubImage& frame, TAnimationRun& run);
    int FrameDelay(int delayTime) const;
    void WaitForDelay(TAnimationRun& run);
    void PaintFrameDirect();
    void PaintFrameComposed();
    TFramePlacement PlaceFrame() const;
    void RestoreBackground(Bitmap& target, const TRect& r);
    bool CanvasAlive() const;

    TGIFImage* image_;
    Bitmap* canvas_;
    TRect rect_;
    uint16_t options_;
    int speed_;
    bool threaded_;
    int frameIndex_ = -1;
    GIFDisposalMethod currentDisposal_ = GIFDisposalMethod::DoNotDispose;
    GIFDisposalMethod previousDisposal_ = GIFDisposalMethod::DoNotDispose;
    std::unique_ptr<Bitmap> backup_, scratch_, background_;
    RGBColor backgroundColor_ = kWhite;
    std::unique_ptr<TWakeEvent> wake_;
    bool checkCanvas_ = false;
    std::atomic<bool> firstPainted_{false};
    std::atomic<bool> stopped_{false};
    TGIFPainter** ownerSlot_;
    std::exception_ptr savedError_;
    std::shared_ptr<TPainterClock> clock_;
    std::shared_ptr<TWorkQueue> owner_;
    std::thread thread_;
    bool started_ = false;
    int priority_ = 3;
    std::atomic<int> lastPlannedDelay_{0};
};

}  // namespace vorlix
