#pragma once
// How much memory this process may use: the least of the machine's physical memory, its
// address-space limit (RLIMIT_AS, as prlimit and ulimit -v set it) and the limits of the
// control groups it runs in, from its own group up to the top (cgroup v2's memory.max,
// cgroup v1's memory.limit_in_bytes). A default that ignores any of them lets several
// large pictures together fail where one after the other would convert.
#include <cstdint>
#include <string>

namespace vorlix {

// No limit of that kind.
inline constexpr uint64_t kNoMemoryLimit = UINT64_MAX;

// The least limit of the control groups of this process, as /proc/self/cgroup and
// /proc/self/mountinfo under root say where they are (root: "/" on the machine; tests give
// a tree of their own).
uint64_t ControlGroupMemoryLimit(const std::string& root = "/");

// RLIMIT_AS's soft limit.
uint64_t AddressSpaceLimit();

// The installed memory (4 GiB when the system does not say).
uint64_t PhysicalMemory();

// The least of the three.
uint64_t ProcessMemoryLimit();

}  // namespace vorlix
