/*
 * Reads and writes the extension blocks that stand in front of a GIF frame. The list's loading
 * loop looks at each introducer, has ResolveExtensionClass choose a class from the label and, for
 * application data, from the identifier, then creates the object and lets it read its block again
 * from the introducer on. The choice rests on two registries shared by the whole program and
 * guarded by one lock. A graphic control extension also reports to its frame, which keeps a
 * pointer to it and a transparency mark. Saving runs the other way: the base writes introducer and
 * label, and the derived class adds its data.
 */
#include "codecs/gif/gif_extensions.h"

#include <algorithm>
#include <cstring>
#include <mutex>
#include <shared_mutex>
#include <utility>

#include "codecs/gif/gif_exception.h"
#include "codecs/gif/gif_image.h"
#include "pixels/little_endian.h"

namespace vorlix {

TAppIdent MakeAppIdent(const char* text11) {
    TAppIdent id{};
    // Exactly 11 bytes are copied and no terminator, so the text must have at least 11 characters;
    // "NETSCAPE2.0" just fits.
    std::memcpy(id.data(), text11, 11);
    return id;
}

// --- registries ---

namespace {
// The one mutex guards both lists: lookups share it, changes take it alone. The class pointers are
// not owned, so a class must outlive its registration.
struct Registries {
    Registries() {
        labels = {{kTextLabel, &TGIFTextExtension::StaticClass()},
                  {kGraphicControlLabel, &TGIFGraphicControlExtension::StaticClass()},
                  {kCommentLabel, &TGIFCommentExtension::StaticClass()},
                  {kApplicationLabel, &TGIFApplicationExtension::StaticClass()}};
        // Both identifiers lead to the same class, as their data is read by the same rules.
        apps = {{MakeAppIdent("NETSCAPE2.0"), &TGIFAppExtNSLoop::StaticClass()},
                {MakeAppIdent("ANIMEXTS1.0"), &TGIFAppExtNSLoop::StaticClass()}};
    }
    std::shared_mutex mutex;
    std::vector<std::pair<uint8_t, const TGIFExtensionClass*>> labels;
    std::vector<std::pair<TAppIdent, const TGIFExtensionClass*>> apps;
};

// Built once, thread-safely, on first use; freed at the end of the program.
Registries& TheRegistries() {
    static Registries r;
    return r;
}
}  // namespace

const TGIFExtensionClass* FindExtensionClass(uint8_t label) {
    Registries& r = TheRegistries();
    std::shared_lock lock(r.mutex);
    // Searching from the back lets a later registration override a built-in class with the same
    // label. Unregistering it brings the earlier one back into effect.
    for (auto it = r.labels.rbegin(); it != r.labels.rend(); ++it)
        if (it->first == label) return it->second;
    return nullptr;
}

const TGIFExtensionClass* FindAppExtensionClass(const TAppIdent& ident) {
    Registries& r = TheRegistries();
    std::shared_lock lock(r.mutex);
    for (auto it = r.apps.rbegin(); it != r.apps.rend(); ++it)
        if (it->first == ident) return it->second;
    return nullptr;
}

void RegisterExtensionClass(uint8_t label, const TGIFExtensionClass* cls) {
    Registries& r = TheRegistries();
    std::unique_lock lock(r.mutex);
    // Duplicates are not refused: a second pair with the same label simply hides the first.
    r.labels.emplace_back(label, cls);
}

void RegisterAppExtensionClass(const TAppIdent& ident, const TGIFExtensionClass* cls) {
    Registries& r = TheRegistries();
    std::unique_lock lock(r.mutex);
    r.apps.emplace_back(ident, cls);
}

void UnregisterExtensionClass(const TGIFExtensionClass* cls) {
    Registries& r = TheRegistries();
    // Both lists are changed under one lock, so no lookup can run while the class is gone from one
    // and still present in the other.
    std::unique_lock lock(r.mutex);
    std::erase_if(r.labels, [&](const auto& p) { return p.second == cls; });
    std::erase_if(r.apps, [&](const auto& p) { return p.second == cls; });
}

// Starts with the class of the label and lets each class name a narrower one until one names
// itself. For label 0xFF followed by "NETSCAPE2.0" the path is TGIFApplicationExtension, then
// TGIFAppExtNSLoop, which answers itself. An unknown label, the end of the stream or a Refine that
// answers null gives null.
const TGIFExtensionClass* ResolveExtensionClass(TStream& stream) {
    int64_t start = stream.Position();
    uint8_t label = 0;
    const TGIFExtensionClass* cls = nullptr;
    if (TryReadByte(stream, label)) {
        cls = FindExtensionClass(label);
        while (cls) {
            const TGIFExtensionClass* next = cls->Refine(*cls, stream);
            if (next == cls) break;
            cls = next;
        }
    }
    // The Refine functions may leave the stream anywhere. The caller counts on standing at the
    // label again, one byte past the introducer.
    stream.SetPosition(start);
    return cls;
}

namespace {
const TGIFExtensionClass* RefineToSelf(const TGIFExtensionClass& self, TStream&) { return &self; }

const TGIFExtensionClass* RefineApplication(const TGIFExtensionClass& self, TStream& stream) {
    int64_t start = stream.Position();
    uint8_t size = 0;
    if (!TryReadByte(stream, size)) return nullptr;
    // A 10-byte block is one byte short of a registry key, so it is not looked up and goes
    // straight to the class that keeps data as it stands.
    if (size == 10) {
        uint8_t buf[10];
        if (stream.Read(buf, 10) != 10) return nullptr;
        return &TGIFUnknownAppExtension::StaticClass();
    }
    if (size == 11) {
        TAppIdent id;
        if (stream.Read(id.data(), 11) != 11) {
            stream.SetPosition(start);
            // Answering itself ends the search in ResolveExtensionClass, where null would make the
            // list report an unknown extension.
            return &self;
        }
        // The position is not put back here, so the Refine of a class found this way starts
        // reading behind the identifier.
        const TGIFExtensionClass* app = FindAppExtensionClass(id);
        return app ? app : &TGIFUnknownAppExtension::StaticClass();
    }
    // Sizes below 10 come here as well as those above 11; the small ones are refused later, in
    // TGIFApplicationExtension::LoadFromStream.
    stream.SetPosition(start);
    return &self;
}

// Gives each class a plain function with the signature that TGIFExtensionClass::Create needs.
template <class T>
std::unique_ptr<TGIFExtension> Make(TGIFSubImage* frame) {
    return std::make_unique<T>(frame);
}
}  // namespace

// --- the extension list ---

void TGIFExtensionList::LoadFromStream(TStream& stream, TGIFSubImage* frame) {
    for (;;) {
        uint8_t b = 0;
        if (!TryReadByte(stream, b)) return;
        if (b == kImageSeparator || b == kTrailer) {
            // The byte belongs to whoever reads the image block or the trailer, so it is handed
            // back.
            stream.Seek(-1, SeekOrigin::Current);
            return;
        }
        if (b != kExtensionIntroducer) {
            // A stray byte ends the list with a warning only; the extensions read so far are kept.
            frame->ReportWarning(kGIFWarningSeverity, "Invalid extension introducer");
            stream.Seek(-1, SeekOrigin::Current);
            return;
        }
        const TGIFExtensionClass* cls = ResolveExtensionClass(stream);
        if (!cls) throw GIFException("Unknown extension type", ErrorKind::Unsupported);
        // ResolveExtensionClass left the stream at the label. One step back reaches the
        // introducer, which the extension's own LoadFromStream reads and checks again.
        stream.Seek(-1, SeekOrigin::Current);
        std::unique_ptr<TGIFExtension> ext = cls->Create(frame);
        ext->LoadFromStream(stream);
        // The list takes the extension only once it has loaded. If loading throws, the object is
        // destroyed here, and a graphic control extension then withdraws from its frame.
        Add(std::move(ext));
    }
}

// --- the base ---

TGIFExtension::TGIFExtension(TGIFSubImage* frame) : TGIFItem(frame ? frame->Image() : nullptr), frame_(frame) {}

void TGIFExtension::SaveToStream(TStream& stream) {
    uint8_t head[2] = {kExtensionIntroducer, ExtensionLabel()};
    stream.Write(head, 2);
}

void TGIFExtension::LoadFromStream(TStream& stream) {
    uint8_t head[2];
    ReadExact(stream, head, 2);
    if (head[0] != kExtensionIntroducer) throw GIFException("Invalid extension introducer");
    // Catches a registered class whose Create makes an object with a different label from the one
    // it was registered under.
    if (head[1] != ExtensionLabel())
        throw GIFException("Internal error: Extension Instance does not match Extension Label");
}

// --- graphic control ---

const TGIFExtensionClass& TGIFGraphicControlExtension::StaticClass() {
    // Classes are told apart by address, in ResolveExtensionClass and when unregistering, so there
    // must be a single object for each class.
    static const TGIFExtensionClass cls{"TGIFGraphicControlExtension", kGraphicControlLabel,
                                        &Make<TGIFGraphicControlExtension>, &RefineToSelf};
    return cls;
}
const TGIFExtensionClass& TGIFGraphicControlExtension::Class() const { return StaticClass(); }

TGIFGraphicControlExtension::TGIFGraphicControlExtension(TGIFSubImage* frame) : TGIFExtension(frame) {
    // The first control extension of a frame wins; a later one does not take its place as the
    // frame's control.
    if (frame_ && !frame_->ControlExtension()) frame_->SetControlExtension(this);
}

TGIFGraphicControlExtension::~TGIFGraphicControlExtension() {
    if (!frame_) return;
    if (TransparentFlag()) frame_->SetIsTransparent(false);
    // The frame holds a bare pointer to this object, so it must be cleared before the object goes.
    // The comparison protects the pointer to another control extension.
    if (frame_->ControlExtension() == this) frame_->SetControlExtension(nullptr);
}

void TGIFGraphicControlExtension::SaveToStream(TStream& stream) {
    TGIFExtension::SaveToStream(stream);
    stream.Write(bytes_.data(), bytes_.size());
}

void TGIFGraphicControlExtension::LoadFromStream(TStream& stream) {
    TGIFExtension::LoadFromStream(stream);
    // Always 6 bytes, whatever the block size byte claims.
    size_t got = stream.Read(bytes_.data(), bytes_.size());
    if (got < bytes_.size()) {
        // The bytes that did arrive stay in place, but the frame is not told of any transparency.
        ReportWarning(kGIFWarningSeverity, "Premature end of data");
        return;
    }
    if (TransparentFlag() && frame_) frame_->SetIsTransparent(true);
}

void TGIFGraphicControlExtension::SetDisposalMethod(GIFDisposalMethod value) {
    // RestoreToBackground is 2, shifted to 8; with the transparency bit already set, the packed
    // byte goes from 0x01 to 0x09. The mask keeps larger values out of the neighbouring bits: 9
    // becomes 0x24, cut to 0x04, which is method 1.
    const int field = (int(value) << kDisposalMethodShift) & kDisposalMethodMask;
    bytes_[1] = static_cast<uint8_t>((bytes_[1] & ~kDisposalMethodMask) | field);
}

void TGIFGraphicControlExtension::SetTransparentFlag(bool value) {
    bytes_[1] = static_cast<uint8_t>(value ? bytes_[1] | kTransparentColorFlag : bytes_[1] & ~kTransparentColorFlag);
    // The frame keeps its own mark, so both are changed together.
    if (frame_) frame_->SetIsTransparent(value);
}

// The delay is in hundredths of a second, low byte first: 250, or 2.5 seconds, is stored as 0xFA
// 0x00.
void TGIFGraphicControlExtension::SetDelayTime(uint16_t value) { PutLE16(bytes_.data() + 2, value); }

void TGIFGraphicControlExtension::SetTransparentIndex(int value) {
    if (frame_) {
        int count = frame_->EffectiveColorMap().Count();
        // The check needs a frame with a non-empty colour table. With 16 colours, 16 gives a
        // warning and becomes 0; without a table only the low 8 bits of the value are kept.
        if (count > 0 && (value < 0 || value >= count)) {
            ReportWarning(kGIFWarningSeverity, "Invalid color index");
            value = 0;
        }
    }
    bytes_[4] = static_cast<uint8_t>(value);
}

// --- plain text ---

const TGIFExtensionClass& TGIFTextExtension::StaticClass() {
    static const TGIFExtensionClass cls{"TGIFTextExtension", kTextLabel, &Make<TGIFTextExtension>, &RefineToSelf};
    return cls;
}
const TGIFExtensionClass& TGIFTextExtension::Class() const { return StaticClass(); }

void TGIFTextExtension::SaveToStream(TStream& stream) {
    TGIFExtension::SaveToStream(stream);
    // The first of these bytes is the block size itself, 12 in a new object, so no separate length
    // is written.
    stream.Write(bytes_.data(), bytes_.size());
    WriteTextBlocks(stream, TextLines);
}

void TGIFTextExtension::LoadFromStream(TStream& stream) {
    TGIFExtension::LoadFromStream(stream);
    ReadExact(stream, bytes_.data(), bytes_.size());
    ReadTextBlocks(stream, TextLines);
}

// --- comment ---

const TGIFExtensionClass& TGIFCommentExtension::StaticClass() {
    static const TGIFExtensionClass cls{"TGIFCommentExtension", kCommentLabel, &Make<TGIFCommentExtension>,
                                        &RefineToSelf};
    return cls;
}
const TGIFExtensionClass& TGIFCommentExtension::Class() const { return StaticClass(); }

void TGIFCommentExtension::SaveToStream(TStream& stream) {
    TGIFExtension::SaveToStream(stream);
    // A comment has no fixed header: its text blocks follow the label directly.
    WriteTextBlocks(stream, TextLines);
}

void TGIFCommentExtension::LoadFromStream(TStream& stream) {
    TGIFExtension::LoadFromStream(stream);
    ReadTextBlocks(stream, TextLines);
}

// --- application ---

const TGIFExtensionClass& TGIFApplicationExtension::StaticClass() {
    // The base has no payload of its own: a block it cannot narrow down (a first block longer
    // than 11 bytes) is read and kept like unknown application data.
    static const TGIFExtensionClass cls{"TGIFApplicationExtension", kApplicationLabel, &Make<TGIFUnknownAppExtension>,
                                        &RefineApplication};
    return cls;
}

void TGIFApplicationExtension::SaveToStream(TStream& stream) {
    TGIFExtension::SaveToStream(stream);
    // This fixed size suits classes found by their identifier, as only 11-byte blocks are looked
    // up. TGIFUnknownAppExtension overrides the method to keep other sizes.
    stream.WriteByte(11);
    stream.Write(AppIdent.data(), AppIdent.size());
    WritePayload(stream);
}

void TGIFApplicationExtension::LoadFromStream(TStream& stream) {
    TGIFExtension::LoadFromStream(stream);
    uint8_t b = 0;
    ReadExact(stream, &b, 1);
    if (b < 10) throw GIFException("Unsupported Application Extension block size", ErrorKind::Unsupported);
    ReadExact(stream, AppIdent.data(), AppIdent.size());
    // A 10-byte block lends its identifier the first length byte of the data, which is then
    // read again as such; a longer block's extra bytes are skipped.
    ReadBlockSize = b;
    ExtraIdentBytes.clear();
    if (b == 10) {
        stream.Seek(-1, SeekOrigin::Current);
    } else if (b > 11) {
        // A 14-byte block, for example, leaves 3 bytes here.
        ExtraIdentBytes.resize(b - 11u);
        ReadExact(stream, ExtraIdentBytes.data(), ExtraIdentBytes.size());
    }
    // In all cases the stream now stands at the length byte of the first data block, which is
    // where ReadPayload has to start.
    ReadPayload(stream);
}

const TGIFExtensionClass& TGIFUnknownAppExtension::StaticClass() {
    static const TGIFExtensionClass cls{"TGIFUnknownAppExtension", kApplicationLabel, &Make<TGIFUnknownAppExtension>,
                                        &RefineToSelf};
    return cls;
}
const TGIFExtensionClass& TGIFUnknownAppExtension::Class() const { return StaticClass(); }

void TGIFUnknownAppExtension::SaveToStream(TStream& stream) {
    // Rewritten with an 11-byte block, a 10-byte block's data would lose its first length byte
    // to the identifier, and a block that only looked like a known one (a loop block of 12
    // bytes, say) would come back as that one and be read by its stricter rules.
    // Any other block, or one whose parts no longer agree with its size, gets 11 bytes.
    const uint8_t firstLength = DataBlocks.empty() ? 0 : static_cast<uint8_t>(DataBlocks.front().Data.size());
    uint8_t size = 11;
    // A 10-byte block followed by 5 bytes of data was read with 5 as AppIdent[10]. It keeps size
    // 10 while the first data block still has 5 bytes; if that block now has 7, all 11 identifier
    // bytes are written. No data at all counts as length 0, the end mark.
    if (ReadBlockSize == 10 && AppIdent[10] == firstLength) size = 10;
    else if (ReadBlockSize > 11 && ExtraIdentBytes.size() == ReadBlockSize - 11u) size = ReadBlockSize;
    TGIFExtension::SaveToStream(stream);
    stream.WriteByte(size);
    stream.Write(AppIdent.data(), std::min<size_t>(size, AppIdent.size()));
    if (size > 11) stream.Write(ExtraIdentBytes.data(), ExtraIdentBytes.size());
    WritePayload(stream);
}

// Each block must hold 1 to 255 bytes, because its length is written as one byte and a 0 would end
// the data early.
void TGIFUnknownAppExtension::WritePayload(TStream& stream) {
    for (const TGIFBlock& block : DataBlocks) {
        stream.WriteByte(static_cast<uint8_t>(block.Data.size()));
        stream.Write(block.Data.data(), block.Data.size());
    }
    stream.WriteByte(0);
}

void TGIFUnknownAppExtension::ReadPayload(TStream& stream) {
    // Loading again replaces the old blocks instead of adding to them.
    DataBlocks.clear();
    uint8_t n = 0;
    if (!TryReadByte(stream, n)) return;
    while (n != 0) {
        TGIFBlock block;
        block.Data.resize(n);
        ReadExact(stream, block.Data.data(), n);
        DataBlocks.push_back(std::move(block));
        // The end of the stream is taken as the closing zero, so data that lacks only that byte is
        // still accepted.
        if (!TryReadByte(stream, n)) return;
    }
}

const TGIFExtensionClass& TGIFAppExtNSLoop::StaticClass() {
    static const TGIFExtensionClass cls{"TGIFAppExtNSLoop", kApplicationLabel, &Make<TGIFAppExtNSLoop>, &RefineToSelf};
    return cls;
}
const TGIFExtensionClass& TGIFAppExtNSLoop::Class() const { return StaticClass(); }

TGIFAppExtNSLoop::TGIFAppExtNSLoop(TGIFSubImage* frame) : TGIFApplicationExtension(frame) {
    // This is the identifier for a loop made in memory; loading overwrites it with the one in the
    // file, which saving then writes back.
    AppIdent = MakeAppIdent("NETSCAPE2.0");
}

void TGIFAppExtNSLoop::WritePayload(TStream& stream) {
    // Length 3 covers the id 1 and the two bytes of the count. A LoopCount of 10 gives 3, 1, 10, 0
    // and then the closing 0.
    uint8_t loop[2] = {3, 1};
    stream.Write(loop, 2);
    stream.WriteU16LE(LoopCount);
    // The buffering block is left out when the size is 0, the value a new object has. Its length 5
    // is the id 2 plus four bytes.
    if (BufferingSize != 0) {
        uint8_t buf[2] = {5, 2};
        stream.Write(buf, 2);
        stream.WriteU32LE(BufferingSize);
    }
    stream.WriteByte(0);
}

void TGIFAppExtNSLoop::ReadPayload(TStream& stream) {
    // The end of the stream counts as the zero-length block, so a cut file cannot loop here.
    uint8_t n = 0;
    if (!TryReadByte(stream, n)) return;
    while (n != 0) {
        uint8_t id = 0;
        if (!TryReadByte(stream, id)) return;
        // Only the low 3 bits choose the kind of block, so 0x41 is read as 1.
        id &= 7;
        if (id == 1) {
            // The length includes the id already read, so a count needs at least 3. A smaller n
            // would also make the skip below negative.
            if (n < 3) throw GIFException("Invalid GIF data");
            uint8_t v[2];
            ReadExact(stream, v, 2);
            LoopCount = LE16(v);
            // Extra bytes are passed over to reach the next length byte: a block of 5 has 2 left
            // here.
            SkipBytes(stream, n - 3);
        } else if (id == 2) {
            if (n < 5) throw GIFException("Invalid GIF data");
            uint8_t v[4];
            ReadExact(stream, v, 4);
            BufferingSize = LE32(v);
            SkipBytes(stream, n - 5);
        } else {
            // Other kinds are dropped and not written back. Here n is at least 1, so the skip is
            // never negative.
            SkipBytes(stream, n - 1);
        }
        if (!TryReadByte(stream, n)) return;
    }
}

}  // namespace vorlix
