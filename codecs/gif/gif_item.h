#pragma once
// The base of the GIF object tree: items know their image, lists own their items.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "codecs/gif/gif_io.h"
#include "platform/stream.h"

namespace vorlix {

class TGIFImage;

enum class TProgressStage : uint8_t { Starting, Running, Ending };

// sender is the object that reports (the image, a frame, a colour map, an extension).
using TGIFWarningHandler = std::function<void(const void* sender, int severity, const std::string& message)>;
using TGIFProgressHandler = std::function<void(const void* sender, TProgressStage stage, int percent, bool redrawNow,
                                               const std::string& message)>;

// Every warning of the codec carries this severity.
constexpr int kGIFWarningSeverity = 1;

class TGIFItem {
public:
    explicit TGIFItem(TGIFImage* image) : image_(image) {}
    virtual ~TGIFItem() = default;
    TGIFItem(const TGIFItem&) = delete;
    TGIFItem& operator=(const TGIFItem&) = delete;

    virtual GIFVersion RequiredVersion() const { return GIFVersion::Version87a; }
    virtual void ReportWarning(int severity, const std::string& message);
    virtual void SaveToStream(TStream& stream) = 0;
    virtual void LoadFromStream(TStream& stream) = 0;
    void SaveToFile(const std::string& path);
    void LoadFromFile(const std::string& path);

    TGIFImage* Image() const { return image_; }

protected:
    TGIFImage* image_;  // not owned
};

// Owns its items; removing an item frees it.
template <class T>
class TGIFList {
public:
    explicit TGIFList(TGIFImage* image) : image_(image) {}
    TGIFList(const TGIFList&) = delete;
    TGIFList& operator=(const TGIFList&) = delete;
    virtual ~TGIFList() { Clear(); }

    int Count() const { return static_cast<int>(items_.size()); }
    bool IsEmpty() const { return items_.empty(); }
    T& operator[](int i) const { return *items_.at(static_cast<size_t>(i)); }
    T* Item(int i) const { return items_.at(static_cast<size_t>(i)).get(); }
    T* Last() const { return items_.empty() ? nullptr : items_.back().get(); }
    int Add(std::unique_ptr<T> item) {
        items_.push_back(std::move(item));
        return Count() - 1;
    }
    void Insert(int index, std::unique_ptr<T> item) { items_.insert(items_.begin() + index, std::move(item)); }
    int IndexOf(const T* item) const {
        for (size_t i = 0; i < items_.size(); ++i)
            if (items_[i].get() == item) return static_cast<int>(i);
        return -1;
    }
    // The item leaves the list before it is freed, so its destructor sees the list without it.
    void Delete(int index) {
        std::unique_ptr<T> gone = std::move(items_.at(static_cast<size_t>(index)));
        items_.erase(items_.begin() + index);
    }
    void Remove(const T* item) {
        int i = IndexOf(item);
        if (i >= 0) Delete(i);
    }
    std::unique_ptr<T> Extract(int index) {
        std::unique_ptr<T> item = std::move(items_.at(static_cast<size_t>(index)));
        items_.erase(items_.begin() + index);
        return item;
    }
    // Frees the items from the last to the first, each after it left the list.
    void Clear() {
        while (!items_.empty()) Delete(Count() - 1);
    }
    virtual void SaveToStream(TStream& stream) {
        for (auto& item : items_) item->SaveToStream(stream);
    }

    auto begin() const { return items_.begin(); }
    auto end() const { return items_.end(); }
    TGIFImage* Image() const { return image_; }

protected:
    TGIFImage* image_;  // not owned
    std::vector<std::unique_ptr<T>> items_;
};

}  // namespace vorlix
