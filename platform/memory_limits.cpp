#include "platform/memory_limits.h"

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <sys/resource.h>
#include <unistd.h>
#include <vector>

namespace vorlix {

namespace {

// A limit file's value: a number of bytes, or "max" (v2) for none; anything else is none.
uint64_t ReadLimit(const std::string& file) {
    std::ifstream in(file);
    std::string value;
    if (!(in >> value) || value.empty() || value[0] < '0' || value[0] > '9') return kNoMemoryLimit;
    char* end = nullptr;
    const unsigned long long v = std::strtoull(value.c_str(), &end, 10);
    if (!end || *end != '\0' || v == 0) return kNoMemoryLimit;
    return v;
}

// One mounted hierarchy of control groups: where it is mounted, and which group is its top.
struct Hierarchy {
    bool version2 = false;
    std::string mountPoint, mountRoot;
};

// Fields of a mountinfo line are separated by spaces, with " " in a path written as \040.
std::string Unescaped(const std::string& field) {
    std::string out;
    for (size_t i = 0; i < field.size(); ++i) {
        if (field[i] == '\\' && i + 3 < field.size()) {
            const std::string octal = field.substr(i + 1, 3);
            if (std::all_of(octal.begin(), octal.end(), [](char c) { return c >= '0' && c <= '7'; })) {
                out += static_cast<char>(std::strtol(octal.c_str(), nullptr, 8));
                i += 3;
                continue;
            }
        }
        out += field[i];
    }
    return out;
}

// The hierarchies that keep memory limits: cgroup2, and the cgroup v1 one with the memory
// controller.
std::vector<Hierarchy> MemoryHierarchies(const std::string& root) {
    std::vector<Hierarchy> found;
    std::ifstream in(root + "proc/self/mountinfo");
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream fields(line);
        std::vector<std::string> f;
        for (std::string w; fields >> w;) f.push_back(w);
        // id parent major:minor root mount-point options [optional...] - type source super-options
        const auto dash = std::find(f.begin(), f.end(), "-");
        if (f.size() < 5 || dash == f.end() || dash + 1 == f.end()) continue;
        const std::string& type = *(dash + 1);
        const std::string super = dash + 3 < f.end() ? *(dash + 3) : "";
        Hierarchy h;
        h.mountRoot = Unescaped(f[3]);
        h.mountPoint = Unescaped(f[4]);
        if (type == "cgroup2") {
            h.version2 = true;
        } else if (type == "cgroup") {
            std::istringstream options(super);
            bool memory = false;
            for (std::string o; std::getline(options, o, ',');) memory = memory || o == "memory";
            if (!memory) continue;
        } else {
            continue;
        }
        found.push_back(h);
    }
    return found;
}

}  // namespace

uint64_t ControlGroupMemoryLimit(const std::string& rootFolder) {
    const std::string root = rootFolder.empty() || rootFolder.back() == '/' ? rootFolder : rootFolder + "/";
    // The group of this process in each hierarchy: "0::/path" for v2, "N:memory:/path" (the
    // controllers separated by commas) for v1.
    std::string v2Group, v1Group;
    bool hasV2 = false, hasV1 = false;
    std::ifstream in(root + "proc/self/cgroup");
    std::string line;
    while (std::getline(in, line)) {
        const size_t first = line.find(':'), second = first == std::string::npos ? first : line.find(':', first + 1);
        if (second == std::string::npos) continue;
        const std::string controllers = line.substr(first + 1, second - first - 1);
        const std::string group = line.substr(second + 1);
        if (line.compare(0, first, "0") == 0 && controllers.empty()) {
            hasV2 = true;
            v2Group = group;
            continue;
        }
        std::istringstream list(controllers);
        for (std::string c; std::getline(list, c, ',');)
            if (c == "memory") {
                hasV1 = true;
                v1Group = group;
            }
    }
    uint64_t limit = kNoMemoryLimit;
    for (const Hierarchy& h : MemoryHierarchies(root)) {
        if (h.version2 ? !hasV2 : !hasV1) continue;
        const std::string& group = h.version2 ? v2Group : v1Group;
        // The part of the group's path below the mount's top; a group outside it cannot be
        // reached from here.
        std::string below;
        if (h.mountRoot == "/") {
            below = group;
        } else if (group == h.mountRoot || group.compare(0, h.mountRoot.size() + 1, h.mountRoot + "/") == 0) {
            below = group.substr(h.mountRoot.size());
        } else {
            continue;
        }
        const char* file = h.version2 ? "/memory.max" : "/memory.limit_in_bytes";
        std::string folder = root + (h.mountPoint.size() > 1 ? h.mountPoint.substr(1) : "");
        while (!folder.empty() && folder.back() == '/') folder.pop_back();
        // Each group up to the mount's top may limit it.
        std::string path = below;
        while (!path.empty() && path.back() == '/') path.pop_back();
        for (;;) {
            limit = std::min(limit, ReadLimit(folder + path + file));
            if (path.empty()) break;
            const size_t slash = path.rfind('/');
            path = slash == std::string::npos ? std::string() : path.substr(0, slash);
        }
    }
    return limit;
}

uint64_t AddressSpaceLimit() {
    struct rlimit r;
    if (::getrlimit(RLIMIT_AS, &r) != 0 || r.rlim_cur == RLIM_INFINITY) return kNoMemoryLimit;
    return static_cast<uint64_t>(r.rlim_cur);
}

uint64_t PhysicalMemory() {
    const long pages = ::sysconf(_SC_PHYS_PAGES), pageSize = ::sysconf(_SC_PAGESIZE);
    return pages > 0 && pageSize > 0 ? uint64_t(pages) * uint64_t(pageSize) : uint64_t(4) << 30;
}

uint64_t ProcessMemoryLimit() { return std::min({PhysicalMemory(), AddressSpaceLimit(), ControlGroupMemoryLimit()}); }

}  // namespace vorlix
