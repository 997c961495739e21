#pragma once
// The clipboard as the codecs see it: named formats holding bytes. The program itself never
// uses the clipboard; the in-memory form serves the codecs and their tests.
#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <vector>

namespace vorlix {

// The format a picture goes to the clipboard under, as a BMP file.
inline constexpr const char* kBitmapClipboardFormat = "Bitmap";

class TClipboard {
public:
    virtual ~TClipboard() = default;
    virtual bool HasFormat(const std::string& format) const = 0;
    virtual bool GetData(const std::string& format, std::vector<uint8_t>& out) const = 0;
    // Returns false when the data could not be stored.
    virtual bool SetData(const std::string& format, std::vector<uint8_t> data) = 0;
    virtual void Clear() = 0;
};

class TMemoryClipboard : public TClipboard {
public:
    bool HasFormat(const std::string& format) const override;
    bool GetData(const std::string& format, std::vector<uint8_t>& out) const override;
    bool SetData(const std::string& format, std::vector<uint8_t> data) override;
    void Clear() override;

private:
    mutable std::mutex mutex_;
    std::map<std::string, std::vector<uint8_t>> data_;
};

// The process's clipboard (an in-memory one unless replaced).
TClipboard& Clipboard();
void SetClipboard(TClipboard* clipboard);

}  // namespace vorlix
