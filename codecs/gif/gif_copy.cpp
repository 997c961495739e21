// The image as a whole picture: copying another image or graphic in, giving the picture of
// frame 0 out.
#include "codecs/gif/gif_exception.h"
#include "codecs/gif/gif_image.h"
#include "platform/exceptions.h"

namespace vorlix {

namespace {
const char* const kCopying = "Copying...";
}

void TGIFImage::CopyPictureFrom(TGraphic& source) {
    // Reset runs before anything is read from the source, so a self-copy has to stop here.
    if (&source == this) return;
    if (auto* gif = dynamic_cast<TGIFImage*>(&source)) {
        CopyImage(*gif);
        return;
    }
    Reset();
    // The frame stays outside the list until its copy has succeeded, so a failed conversion leaves
    // no half-filled frame in the image.
    auto frame = std::make_unique<TGIFSubImage>(this);
    try {
        frame->CopyFrom(source);
    } catch (const EConvertError&) {
        frame.reset();
        TGraphic::CopyPictureFrom(source);
        return;
    }
    AppendFrame(std::move(frame));
}

void TGIFImage::CopyImage(TGIFImage& source) {
    Reset();
    // The source's handlers hear this copy's progress and warnings; afterwards there are none.
    ProgressHandler = source.ProgressHandler;
    WarningHandler = source.WarningHandler;
    // A destructor does the clearing, so the handlers go on a normal return and on an exception
    // alike, and only after the last Progress call.
    struct DropHandlers {
        TGIFImage& image;
        ~DropHandlers() {
            image.ProgressHandler = nullptr;
            image.WarningHandler = nullptr;
        }
    } drop{*this};
    Progress(this, TProgressStage::Starting, 0, false, kCopying);
    try {
        header_.CopyFrom(source.header_);
        PainterPriority = source.PainterPriority;
        PaintBackgroundColor = source.PaintBackgroundColor;
        PaintFlags = source.PaintFlags;
        Reduction = source.Reduction;
        DitherChoice = source.DitherChoice;
        PaintHandlers = source.PaintHandlers;
        const int n = source.frames_.Count();
        for (int i = 0; i < n; ++i) {
            auto frame = std::make_unique<TGIFSubImage>(this);
            frame->CopyFrom(source.frames_[i]);
            AppendFrame(std::move(frame));
            // With 3 frames this reports 33, 66 and 100. An empty source never enters the loop, so
            // n is not zero in the division.
            Progress(this, TProgressStage::Running, (i + 1) * 100 / n, false, kCopying);
        }
    } catch (...) {
        // Ending at 0 rather than 100 marks the failed copy. Frames appended before the exception
        // stay in the list.
        Progress(this, TProgressStage::Ending, 0, false, kCopying);
        throw;
    }
    Progress(this, TProgressStage::Ending, 100, false, kCopying);
}

bool TGIFImage::CopyPictureTo(TGraphic& target) {
    auto* bmp = dynamic_cast<Bitmap*>(&target);
    if (!bmp) return false;
    // The lock covers both fetching the bitmap and copying from it, since first is a bare pointer
    // to a picture held elsewhere.
    std::lock_guard<std::recursive_mutex> lock(renderLock_);
    Bitmap* first = FirstFrameBitmap();
    if (first) bmp->CopyPictureFrom(*first);
    else *bmp = Bitmap();
    return true;
}

int TGIFImage::AppendFrame(TGraphic& graphic) {
    auto frame = std::make_unique<TGIFSubImage>(this);
    frame->CopyFrom(graphic);
    return AppendFrame(std::move(frame));
}

void TGIFSubImage::CopyTo(Bitmap& target) {
    Bitmap* rendered = RenderFrame();
    // Without a rendered picture the target is emptied, so it does not keep its old content.
    if (rendered) target.CopyPictureFrom(*rendered);
    else target = Bitmap();
}

}  // namespace vorlix
