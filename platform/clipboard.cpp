/*
 * Keeps bytes by format name in a map behind one mutex, and hands out the process's clipboard
 * through an atomic pointer. Each method locks only for itself, so a format seen by HasFormat can
 * be gone by the time GetData runs.
 */
#include "platform/clipboard.h"

#include <atomic>

namespace vorlix {

bool TMemoryClipboard::HasFormat(const std::string& format) const {
    std::lock_guard<std::mutex> lock(mutex_);
    return data_.count(format) != 0;
}
bool TMemoryClipboard::GetData(const std::string& format, std::vector<uint8_t>& out) const {
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = data_.find(format);
    if (it == data_.end()) return false;
    out = it->second;
    return true;
}
bool TMemoryClipboard::SetData(const std::string& format, std::vector<uint8_t> data) {
    std::lock_guard<std::mutex> lock(mutex_);
    data_[format] = std::move(data);
    return true;
}
void TMemoryClipboard::Clear() {
    std::lock_guard<std::mutex> lock(mutex_);
    data_.clear();
}

namespace {
std::atomic<TClipboard*>& Installed() {
    static std::atomic<TClipboard*> installed{nullptr};
    return installed;
}
}  // namespace

TClipboard& Clipboard() {
    static TMemoryClipboard memory;
    TClipboard* c = Installed().load();
    return c ? *c : memory;
}
// The pointer is not owned, so the object must outlive its use; null brings back the in-memory
// one.
void SetClipboard(TClipboard* clipboard) { Installed().store(clipboard); }

}  // namespace vorlix
