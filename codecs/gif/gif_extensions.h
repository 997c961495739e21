#pragma once
// GIF extension blocks (introducer 0x21): graphic control, plain text, comment and
// application data, the registries that map a label and an application identifier to a
// class, and the reading loop of a frame's extension list.
#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "codecs/gif/gif_item.h"
#include "pixels/little_endian.h"

namespace vorlix {

class TGIFSubImage;
class TGIFExtension;

constexpr uint8_t kExtensionIntroducer = 0x21;
constexpr uint8_t kImageSeparator = 0x2C;
constexpr uint8_t kTrailer = 0x3B;

constexpr uint8_t kTextLabel = 0x01;
constexpr uint8_t kGraphicControlLabel = 0xF9;
constexpr uint8_t kCommentLabel = 0xFE;
constexpr uint8_t kApplicationLabel = 0xFF;

// What the decoder does with a frame's area after showing it, as the graphic control extension
// numbers it. Values 4 to 7 are reserved by the format; they are kept as read and drawn as none.
enum class GIFDisposalMethod : uint8_t {
    NoDisposalSpecified = 0,
    DoNotDispose = 1,
    RestoreToBackground = 2,
    RestoreToPrevious = 3,
};

// The graphic control extension's packed field (its second byte).
constexpr uint8_t kTransparentColorFlag = 0x01;
constexpr uint8_t kUserInputFlag = 0x02;
constexpr uint8_t kDisposalMethodMask = 0x1C;
constexpr int kDisposalMethodShift = 2;

using TAppIdent = std::array<uint8_t, 11>;
TAppIdent MakeAppIdent(const char* text11);

// A class of extension as the registries know it: its label, how to make one and how it
// narrows itself down by looking at the bytes after the label.
struct TGIFExtensionClass {
    const char* Name;
    uint8_t Label;
    std::unique_ptr<TGIFExtension> (*Create)(TGIFSubImage* frame);
    // Answers the class the data belongs to (this class, a narrower one, or none).
    const TGIFExtensionClass* (*Refine)(const TGIFExtensionClass& self, TStream& stream);
};

class TGIFExtension : public TGIFItem {
public:
    explicit TGIFExtension(TGIFSubImage* frame);
    GIFVersion RequiredVersion() const override { return GIFVersion::Version89a; }
    // Write and check 0x21 and the label.
    void SaveToStream(TStream& stream) override;
    void LoadFromStream(TStream& stream) override;
    virtual uint8_t ExtensionLabel() const = 0;
    virtual const TGIFExtensionClass& Class() const = 0;
    TGIFSubImage* Frame() const { return frame_; }

protected:
    TGIFSubImage* frame_;  // not owned
};

class TGIFGraphicControlExtension : public TGIFExtension {
public:
    explicit TGIFGraphicControlExtension(TGIFSubImage* frame);
    ~TGIFGraphicControlExtension() override;
    void SaveToStream(TStream& stream) override;
    void LoadFromStream(TStream& stream) override;
    uint8_t ExtensionLabel() const override { return kGraphicControlLabel; }
    const TGIFExtensionClass& Class() const override;
    static const TGIFExtensionClass& StaticClass();

    GIFDisposalMethod DisposalMethod() const {
        return GIFDisposalMethod((bytes_[1] & kDisposalMethodMask) >> kDisposalMethodShift);
    }
    // Keeps the low 3 bits of the value.
    void SetDisposalMethod(GIFDisposalMethod value);
    bool UserInput() const { return (bytes_[1] & kUserInputFlag) != 0; }
    bool TransparentFlag() const { return (bytes_[1] & kTransparentColorFlag) != 0; }
    void SetTransparentFlag(bool value);
    uint16_t DelayTime() const { return LE16(bytes_.data() + 2); }
    void SetDelayTime(uint16_t value);
    uint8_t TransparentIndex() const { return bytes_[4]; }
    void SetTransparentIndex(int value);
    // The 6 bytes after the label, as in the file.
    const std::array<uint8_t, 6>& Bytes() const { return bytes_; }

private:
    std::array<uint8_t, 6> bytes_{4, 0, 0, 0, 0, 0};
};

class TGIFTextExtension : public TGIFExtension {
public:
    explicit TGIFTextExtension(TGIFSubImage* frame) : TGIFExtension(frame) {}
    void SaveToStream(TStream& stream) override;
    void LoadFromStream(TStream& stream) override;
    uint8_t ExtensionLabel() const override { return kTextLabel; }
    const TGIFExtensionClass& Class() const override;
    static const TGIFExtensionClass& StaticClass();

    uint16_t GridLeft() const { return U16(1); }
    uint16_t GridTop() const { return U16(3); }
    uint16_t GridWidth() const { return U16(5); }
    uint16_t GridHeight() const { return U16(7); }
    uint8_t CharCellWidth() const { return bytes_[9]; }
    uint8_t CharCellHeight() const { return bytes_[10]; }
    uint8_t TextColorIndex() const { return bytes_[11]; }
    uint8_t TextBackIndex() const { return bytes_[12]; }
    // The 13 bytes after the label, as in the file.
    std::array<uint8_t, 13>& Bytes() { return bytes_; }

    std::vector<std::string> TextLines;

private:
    uint16_t U16(int at) const { return LE16(bytes_.data() + at); }
    std::array<uint8_t, 13> bytes_{12, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
};

class TGIFCommentExtension : public TGIFExtension {
public:
    explicit TGIFCommentExtension(TGIFSubImage* frame) : TGIFExtension(frame) {}
    void SaveToStream(TStream& stream) override;
    void LoadFromStream(TStream& stream) override;
    uint8_t ExtensionLabel() const override { return kCommentLabel; }
    const TGIFExtensionClass& Class() const override;
    static const TGIFExtensionClass& StaticClass();

    std::vector<std::string> TextLines;
};

class TGIFApplicationExtension : public TGIFExtension {
public:
    explicit TGIFApplicationExtension(TGIFSubImage* frame) : TGIFExtension(frame) { AppIdent.fill(0); }
    void SaveToStream(TStream& stream) override;
    void LoadFromStream(TStream& stream) override;
    uint8_t ExtensionLabel() const override { return kApplicationLabel; }
    // The registry's entry for label 0xFF; the data itself is always read by a narrower class.
    static const TGIFExtensionClass& StaticClass();

    virtual void WritePayload(TStream& stream) = 0;
    virtual void ReadPayload(TStream& stream) = 0;

    // 8 bytes of identifier, 3 of authentication code.
    TAppIdent AppIdent;
    // The block size as read (11 when made here) and, for a longer block, the bytes past the
    // identifier: data kept as it stands is written back with the header it came with.
    uint8_t ReadBlockSize = 11;
    std::vector<uint8_t> ExtraIdentBytes;
};

struct TGIFBlock {
    std::vector<uint8_t> Data;  // 1 to 255 bytes
};

// Application data nobody here understands, kept byte for byte.
class TGIFUnknownAppExtension : public TGIFApplicationExtension {
public:
    explicit TGIFUnknownAppExtension(TGIFSubImage* frame) : TGIFApplicationExtension(frame) {}
    const TGIFExtensionClass& Class() const override;
    void SaveToStream(TStream& stream) override;
    static const TGIFExtensionClass& StaticClass();
    void WritePayload(TStream& stream) override;
    void ReadPayload(TStream& stream) override;

    std::vector<TGIFBlock> DataBlocks;
};

// The animation loop count ("NETSCAPE2.0", or "ANIMEXTS1.0" kept as read).
class TGIFAppExtNSLoop : public TGIFApplicationExtension {
public:
    explicit TGIFAppExtNSLoop(TGIFSubImage* frame);
    const TGIFExtensionClass& Class() const override;
    static const TGIFExtensionClass& StaticClass();
    void WritePayload(TStream& stream) override;
    void ReadPayload(TStream& stream) override;

    uint16_t LoopCount = 0;
    uint32_t BufferingSize = 0;
};

class TGIFExtensionList : public TGIFList<TGIFExtension> {
public:
    TGIFExtensionList(TGIFImage* image, TGIFSubImage* frame) : TGIFList(image), frame_(frame) {}
    // Reads the extensions in front of an image block.
    void LoadFromStream(TStream& stream, TGIFSubImage* frame);

private:
    TGIFSubImage* frame_;  // not owned
};

// Called right after an introducer; leaves the stream where it found it.
const TGIFExtensionClass* ResolveExtensionClass(TStream& stream);

// The registries, built on first use. Lookups run from the last registered pair to the first.
const TGIFExtensionClass* FindExtensionClass(uint8_t label);
const TGIFExtensionClass* FindAppExtensionClass(const TAppIdent& ident);
void RegisterExtensionClass(uint8_t label, const TGIFExtensionClass* cls);
void RegisterAppExtensionClass(const TAppIdent& ident, const TGIFExtensionClass* cls);
void UnregisterExtensionClass(const TGIFExtensionClass* cls);

}  // namespace vorlix
