#include "app/messages/failure_reasons.h"

#include <array>
#include <string_view>

#include "app/messages/text_escape.h"

namespace vorlix {
namespace {

struct TWording {
    std::string_view english;
    std::string_view chinese;
};

// The messages this program words itself. In a pattern, %1 and %2 stand for a part kept as
// it is (a path, a size) and %e for the system's words on a failed file operation.
constexpr TWording kMessages[] = {
    {"Out of memory", "内存不足"},
    {"Out of system resources", "系统资源不足"},
    {"Stream read error", "读取出错：文件不完整或已损坏"},
    {"Stream write error", "写入出错"},
    {"Stream write error: %e", "写入出错：%e"},
    {"Cannot open file \"%1\". %e", "无法打开文件 \"%1\"：%e"},
    {"Cannot create file \"%1\". %e", "无法创建文件 \"%1\"：%e"},
    {"Cannot create file \"%1\"", "无法创建文件 \"%1\""},
    {"Cannot write file \"%1\". %e", "无法写入文件 \"%1\"：%e"},
    {"Not converted: it would overwrite \"%1\", which is also in the list", "未转换：会覆盖同在列表中的 \"%1\""},
    {"Not converted: \"%1\" is already written for \"%2\"", "未转换：\"%1\" 已由 \"%2\" 转换写出"},
    {"No conversion for \"%1\" to this format", "无法把 \"%1\" 转换成所选格式"},
    {"Picture too large: %1 pixels exceeds the limit of %2 pixels", "图片太大：%1 像素，超过上限 %2 像素"},
    {"Picture too large: %1 pixels", "图片太大：%1 像素"},
    {"Invalid picture size %1", "图片尺寸无效：%1"},
    {"Cannot resize to %1 pixels", "无法缩放到 %1 像素"},
    {"The file holds no picture", "文件里没有图片"},
    {"The picture has no pixels; nothing is written", "图片没有像素，未写入任何文件"},
    {"Bitmap image is empty", "图片是空的"},
    {"The JPEG encoder gave no data; nothing is written", "JPEG 编码没有得到数据，未写入任何文件"},
    {"The PNG encoder gave no picture; nothing is written", "PNG 编码没有得到图片，未写入任何文件"},
    {"The GIF encoder gave no image; nothing is written", "GIF 编码没有得到图像，未写入任何文件"},
    {"Unknown error", "未知错误"},
};

// The system's words (strerror's, in English) for the errors a conversion meets.
constexpr TWording kSystemErrors[] = {
    {"No such file or directory", "文件或文件夹不存在"},
    {"Permission denied", "没有权限"},
    {"File name too long", "文件名太长"},
    {"Not a regular file", "不是普通文件"},
    {"Is a directory", "是一个文件夹"},
    {"Not a directory", "路径中有一段不是文件夹"},
    {"Too many levels of symbolic links", "符号链接层数太多"},
    {"No space left on device", "磁盘空间不足"},
    {"Disk quota exceeded", "超出磁盘配额"},
    {"Read-only file system", "文件系统是只读的"},
    {"Input/output error", "输入/输出错误"},
    {"Too many open files", "打开的文件太多"},
    {"Operation not permitted", "不允许的操作"},
    {"File too large", "文件太大"},
};

// The parts a pattern's %1, %2 and %e stood for.
using TParts = std::array<std::string_view, 3>;

int PartIndex(char c) { return c == '1' ? 0 : c == '2' ? 1 : c == 'e' ? 2 : -1; }

// Each part takes as much as the rest of the pattern leaves, so a path holding the pattern's
// own words still ends at the last place it can.
bool Match(std::string_view pattern, std::string_view text, TParts& parts) {
    if (pattern.empty()) return text.empty();
    if (pattern.size() >= 2 && pattern[0] == '%' && PartIndex(pattern[1]) >= 0) {
        for (size_t n = text.size(); n >= 1; --n) {
            parts[size_t(PartIndex(pattern[1]))] = text.substr(0, n);
            if (Match(pattern.substr(2), text.substr(n), parts)) return true;
        }
        return false;
    }
    return !text.empty() && text[0] == pattern[0] && Match(pattern.substr(1), text.substr(1), parts);
}

std::string SystemError(std::string_view words) {
    for (const TWording& w : kSystemErrors)
        if (words == w.english) return std::string(w.chinese);
    return std::string(words);
}

std::string Fill(std::string_view wording, const TParts& parts) {
    std::string out;
    for (size_t i = 0; i < wording.size(); ++i) {
        if (wording[i] == '%' && i + 1 < wording.size() && PartIndex(wording[i + 1]) >= 0) {
            const int part = PartIndex(wording[++i]);
            out += part == 2 ? SystemError(parts[2]) : std::string(parts[size_t(part)]);
        } else {
            out += wording[i];
        }
    }
    return out;
}

}  // namespace

std::string ReasonInWords(const std::string& reason) {
    for (const TWording& w : kMessages) {
        TParts parts;
        if (Match(w.english, reason, parts)) return Fill(w.chinese, parts);
    }
    // A folder gathering could not read fails with the system's words alone.
    return SystemError(reason);
}

std::string FailureReasonsText(const std::vector<TFailedFile>& failed) {
    if (failed.empty()) return std::string();
    std::string text = "【失败原因】：\r\n";
    for (const TFailedFile& f : failed)
        text.append(EscapeForStatus(f.Path))
            .append("\r\n    ")
            .append(EscapeForStatus(ReasonInWords(f.Reason)))
            .append("\r\n");
    return text;
}

}  // namespace vorlix
