// The chunk base: framing, CRC, the registry of chunk kinds and the chunk list.
#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <mutex>

#include "codecs/png/png_image.h"
#include "pixels/big_endian.h"

namespace vorlix {

// ---------------------------------------------------------------- CRC-32

uint32_t ChunkCrc(const TChunkTypeCode& type, const uint8_t* payload, size_t n) {
    // The CRC runs over the type code and then the payload, the first result seeding the second
    // call; the length field is not part of it.
    return uint32_t(crc32(crc32(0, type.data(), 4), payload, uInt(n)));
}

std::string TypeCodeString(const TChunkTypeCode& code) {
    size_t n = 0;
    while (n < 4 && code[n]) ++n;
    return std::string(reinterpret_cast<const char*>(code.data()), n);
}

// A text shorter than four characters leaves zero bytes at the end, which is where TypeCodeString
// and Lookup stop: "ab" becomes a, b, 0, 0 and reads back as "ab".
TChunkTypeCode MakeTypeCode(const char* text) {
    TChunkTypeCode code{};
    for (size_t i = 0; i < 4 && text[i]; ++i) code[i] = static_cast<uint8_t>(text[i]);
    return code;
}

// ---------------------------------------------------------------- TChunk

TChunk::TChunk(TPNGObject* owner, const char* kindCode) : payload_(1, 0), owner_(owner), kindCode_(kindCode) {
    if (std::strlen(kindCode) == 4) TypeCode = MakeTypeCode(kindCode);
}

TChunkIHDR* TChunk::Header() const { return owner_ && owner_->HasHeader() ? &owner_->HeaderChunk() : nullptr; }

std::unique_ptr<TChunk> TChunk::CreateSameKind(TPNGObject* owner) const { return std::make_unique<TChunk>(owner); }

void TChunk::ResizePayload(int32_t n) {
    if (n < 0) n = 0;
    // One byte more than the payload keeps data() usable for an empty chunk. The payload's length
    // is therefore payloadSize_, not payload_.size(). Bytes that still fit survive the resize.
    payload_.resize(size_t(n) + 1);
    payloadSize_ = n;
}

// Takes over the type code and payload only; the chunk stays with its own owner.
void TChunk::CopyChunk(const TChunk& source) {
    TypeCode = source.TypeCode;
    ResizePayload(source.payloadSize_);
    std::memcpy(payload_.data(), source.payload_.data(), size_t(payloadSize_));
}

void TChunk::ReadBody(TStream& stream, const TChunkTypeCode& type, uint32_t length) {
    // The load loop has checked the length against what the stream holds.
    ResizePayload(static_cast<int32_t>(length));
    if (length > 0) stream.Read(payload_.data(), length);
    uint8_t stored[4] = {};
    stream.Read(stored, 4);
    // The payload has already been replaced when a mismatch throws. Overrides call this method
    // first, so they interpret their fields only from bytes that matched the CRC.
    if (BE32(stored) != ChunkCrc(type, payload_.data(), length)) throw EPngInvalidCRC();
}

void TChunk::WriteBody(TStream& stream) const { WriteChunk(stream, payload_.data(), size_t(payloadSize_)); }

// Writes length, type code, payload and CRC in that order. Overrides that build their bytes from
// fields pass them in here, so payload_ may differ from what is written.
void TChunk::WriteChunk(TStream& stream, const uint8_t* payload, size_t n) const {
    // zlib takes a null buffer as a request for the CRC's starting value, not as no bytes.
    static constexpr uint8_t kNone = 0;
    if (n == 0) payload = &kNone;
    stream.WriteU32BE(static_cast<uint32_t>(n));
    stream.Write(TypeCode.data(), 4);
    if (n > 0) stream.Write(payload, n);
    stream.WriteU32BE(ChunkCrc(TypeCode, payload, n));
}

std::unique_ptr<TChunk> TChunkIEND::CreateSameKind(TPNGObject* owner) const {
    return std::make_unique<TChunkIEND>(owner);
}

// ---------------------------------------------------------------- registry

namespace {
struct Kind {
    std::string code;
    TChunkFactory factory;
};
template <class T>
std::unique_ptr<TChunk> Make(TPNGObject* owner) {
    return std::make_unique<T>(owner);
}
struct Registry {
    std::mutex mutex;
    std::vector<Kind> kinds;
    Registry() {
        kinds = {{"IEND", &Make<TChunkIEND>}, {"IHDR", &Make<TChunkIHDR>}, {"IDAT", &Make<TChunkIDAT>},
                 {"PLTE", &Make<TChunkPLTE>}, {"gAMA", &Make<TChunkgAMA>}, {"tRNS", &Make<TChunktRNS>},
                 {"pHYs", &Make<TChunkpHYs>}, {"tIME", &Make<TChunktIME>}, {"tEXt", &Make<TChunktEXt>},
                 {"zTXt", &Make<TChunkzTXt>}};
    }
};
// The mutex guards the list of kinds after construction; the two functions that reach the
// registry, RegisterChunkKind and ChunkKindFor, both hold it while they touch the list.
Registry& TheRegistry() {
    static Registry registry;  // thread-safe first use: vorlix-cli loads on several threads
    return registry;
}
// Matches the code as TypeCodeString reads it, without building that string for every chunk.
const Kind* Lookup(Registry& r, const TChunkTypeCode& type) {
    size_t n = 0;
    while (n < 4 && type[n]) ++n;
    // The first match wins, so built-in kinds, which are listed first, come before registered
    // ones.
    for (const Kind& k : r.kinds)
        if (k.code.size() == n && std::memcmp(k.code.data(), type.data(), n) == 0) return &k;
    return nullptr;
}
}  // namespace

// Appends without looking for duplicates: a second entry for "gAMA" would be stored, but Lookup
// would go on returning the built-in one.
void RegisterChunkKind(const std::string& kindCode, TChunkFactory factory) {
    Registry& r = TheRegistry();
    std::lock_guard<std::mutex> lock(r.mutex);
    r.kinds.push_back({kindCode, factory});
}

TChunkFactory ChunkKindFor(const TChunkTypeCode& type) {
    Registry& r = TheRegistry();
    std::lock_guard<std::mutex> lock(r.mutex);
    const Kind* k = Lookup(r, type);
    // Copies the factory out while the lock is held, since a later push_back may move the entries
    // and leave the pointer dangling.
    return k ? k->factory : nullptr;
}

bool IsRegisteredKind(const TChunkTypeCode& type) { return ChunkKindFor(type) != nullptr; }

// ---------------------------------------------------------------- TPNGList

void TPNGList::Set(int index, std::unique_ptr<TChunk> chunk) {
    // An index out of range changes nothing, and the chunk passed in is destroyed on return, as
    // the parameter owns it.
    if (index < 0 || index >= Count()) return;
    items_[size_t(index)] = std::move(chunk);
}

std::unique_ptr<TChunk> TPNGList::Remove(const TChunk* chunk) {
    for (size_t i = items_.size(); i-- > 0;) {
        if (items_[i].get() == chunk) {
            // Ownership has to leave the slot before erase, which would otherwise destroy the
            // chunk. Later chunks move down one index, and the caller decides how long the removed
            // one lives.
            std::unique_ptr<TChunk> out = std::move(items_[i]);
            items_.erase(items_.begin() + std::ptrdiff_t(i));
            return out;
        }
    }
    return nullptr;
}

}  // namespace vorlix
