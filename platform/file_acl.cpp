#include "platform/file_acl.h"

#include <cerrno>
#include <sys/stat.h>
#include <sys/xattr.h>

namespace vorlix {

namespace {

const char* AttributeName(AclKind kind) {
    return kind == AclKind::Access ? "system.posix_acl_access" : "system.posix_acl_default";
}

// A file system that keeps no lists, or a file without one.
bool MeansNone(int e) { return e == ENODATA || e == ENOTSUP || e == EOPNOTSUPP; }

// Reads an attribute whose size may change between the two calls (someone sets the list
// meanwhile): asked again until it fits.
template <class Get>
std::vector<uint8_t> ReadAttribute(Get get, int* error) {
    *error = 0;
    for (int attempt = 0; attempt < 8; ++attempt) {
        const ssize_t size = get(nullptr, 0);
        if (size < 0) {
            if (!MeansNone(errno)) *error = errno;
            return {};
        }
        std::vector<uint8_t> value(static_cast<size_t>(size));
        const ssize_t got = get(value.data(), value.size());
        if (got >= 0) {
            value.resize(static_cast<size_t>(got));
            return value;
        }
        if (errno != ERANGE) {
            if (!MeansNone(errno)) *error = errno;
            return {};
        }
    }
    *error = ERANGE;
    return {};
}

// The attribute's layout: a 4-byte version (2), then entries of a 2-byte tag, 2-byte
// permissions and a 4-byte user or group id, all little-endian.
constexpr uint32_t kAclVersion = 2;
constexpr size_t kHeaderSize = 4, kEntrySize = 8;
enum : uint16_t { kUserObj = 0x01, kUser = 0x02, kGroupObj = 0x04, kGroup = 0x08, kMask = 0x10, kOther = 0x20 };

uint16_t Get16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
uint32_t Get32(const uint8_t* p) {
    return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24);
}
void Put16(uint8_t* p, uint16_t v) {
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
}

}  // namespace

std::vector<uint8_t> PathAcl(const std::string& path, AclKind kind, int* error) {
    return ReadAttribute(
        [&](void* buffer, size_t size) { return ::lgetxattr(path.c_str(), AttributeName(kind), buffer, size); }, error);
}

std::vector<uint8_t> DescriptorAcl(int fd, AclKind kind, int* error) {
    return ReadAttribute([&](void* buffer, size_t size) { return ::fgetxattr(fd, AttributeName(kind), buffer, size); },
                         error);
}

int SetDescriptorAccessAcl(int fd, const std::vector<uint8_t>& acl) {
    const char* name = AttributeName(AclKind::Access);
    if (acl.empty()) {
        if (::fremovexattr(fd, name) == 0 || MeansNone(errno)) return 0;
        return errno;
    }
    return ::fsetxattr(fd, name, acl.data(), acl.size(), 0) == 0 ? 0 : errno;
}

bool InheritedAccess(const std::vector<uint8_t>& defaultAcl, mode_t mode, std::vector<uint8_t>& acl,
                     mode_t& resultMode) {
    const size_t n = defaultAcl.size();
    if (n < kHeaderSize || (n - kHeaderSize) % kEntrySize != 0 || Get32(defaultAcl.data()) != kAclVersion) return false;
    acl = defaultAcl;
    // The owner's and the others' entries narrowed by the mode's bits, and those bits by
    // them; the group's bits go with the mask where there is one (which then limits the
    // named entries and the owning group), else with the owning group's entry.
    unsigned bits = mode & 0777;
    uint8_t* groupPerm = nullptr;
    uint8_t* maskPerm = nullptr;
    bool named = false;
    for (size_t at = kHeaderSize; at < n; at += kEntrySize) {
        uint8_t* entry = acl.data() + at;
        const unsigned perm = Get16(entry + 2) & 7u;
        switch (Get16(entry)) {
            case kUserObj: {
                const unsigned kept = perm & (bits >> 6);
                Put16(entry + 2, static_cast<uint16_t>(kept));
                bits = (bits & 077) | (kept << 6);
                break;
            }
            case kOther: {
                const unsigned kept = perm & bits & 7u;
                Put16(entry + 2, static_cast<uint16_t>(kept));
                bits = (bits & 0770) | kept;
                break;
            }
            case kGroupObj: groupPerm = entry + 2; break;
            case kMask:
                maskPerm = entry + 2;
                named = true;
                break;
            case kUser:
            case kGroup: named = true; break;
            default: return false;
        }
    }
    uint8_t* groupBits = maskPerm ? maskPerm : groupPerm;
    if (!groupBits) return false;
    const unsigned kept = Get16(groupBits) & 7u & (bits >> 3);
    Put16(groupBits, static_cast<uint16_t>(kept));
    bits = (bits & 0707) | (kept << 3);
    resultMode = (mode & ~mode_t(0777)) | bits;
    if (!named) acl.clear();  // the mode alone says it all
    return true;
}

}  // namespace vorlix
