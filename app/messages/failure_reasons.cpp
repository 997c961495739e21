/*
 * Words failures and warnings in Chinese and builds the report sections that list them. A
 * failure's kind selects candidate wordings from a table, Fits picks the first that suits the
 * arguments and error number at hand, and Filled puts the values in; when no wording suits, the
 * message that came with the failure is used. Warnings take the same path through a table of their
 * own. The section builders escape each path and reason for display and join them with "\r\n".
 */
#include "app/messages/failure_reasons.h"

#include <cerrno>
#include <cstring>
#include <string_view>

#include "app/messages/text_escape.h"

namespace vorlix {
namespace {

// How this program words its own failures. In a wording, %1 and %2 stand for the failure's
// first and second argument, %e for the system's words on its error number. A kind may have
// several wordings: the first whose arguments the failure has, and that names the system's
// words exactly when there are some, is the one.
struct TWording {
    ErrorKind kind;
    std::string_view chinese;
};

// Among wordings of one kind the order counts, since the first that fits wins. TooManyPixels with
// two arguments fits both of its rows, so the row that names the limit has to come first; with one
// argument only the second fits. CannotWrite with an error number but no argument passes over the
// rows with "%1" and gets "写入出错：%e".
constexpr TWording kWordings[] = {
    {ErrorKind::OutOfMemory, "内存不足"},
    {ErrorKind::OutOfResources, "系统资源不足"},
    {ErrorKind::CutFile, "读取出错：文件不完整或已损坏"},
    {ErrorKind::EndedEarly, "文件不完整，数据在图片结束之前就已结束；原文件保持不变"},
    {ErrorKind::Damaged, "文件不完整（缺少结尾部分），原文件保持不变"},
    {ErrorKind::NotRegularFile, "无法打开文件 \"%1\"：不是普通文件"},
    {ErrorKind::NotReplaced, "未替换 \"%1\"：它不是普通文件"},
    {ErrorKind::CannotOpen, "无法打开文件 \"%1\"：%e"},
    {ErrorKind::CannotOpen, "无法打开文件 \"%1\""},
    {ErrorKind::CannotCreate, "无法创建文件 \"%1\"：%e"},
    {ErrorKind::CannotCreate, "无法创建文件 \"%1\""},
    {ErrorKind::CannotWrite, "无法写入文件 \"%1\"：%e"},
    {ErrorKind::CannotWrite, "无法写入文件 \"%1\""},
    {ErrorKind::CannotWrite, "写入出错：%e"},
    {ErrorKind::CannotWrite, "写入出错"},
    {ErrorKind::CannotRead, "无法读取文件 \"%1\"：%e"},
    {ErrorKind::CannotMakeFolder, "无法创建文件夹 \"%1\"：%e"},
    {ErrorKind::CannotSetTime, "无法设置 \"%1\" 的修改时间：%e"},
    {ErrorKind::CannotMakeAbsolute, "无法得出 \"%1\" 的完整路径：当前文件夹无法确定（%e）"},
    // Gathering gives the system's words alone for what it could not read.
    {ErrorKind::CannotReadFolder, "%e"},
    {ErrorKind::CannotLookAt, "%e"},
    {ErrorKind::NotAPictureName, "不是 Vorlix 能读取的图片格式（%1）"},
    {ErrorKind::NotAPictureName, "不是 Vorlix 能读取的图片格式（没有扩展名）"},
    {ErrorKind::ForeignKind, "这是 %1 文件，Vorlix 不能读取这种格式"},
    {ErrorKind::LinkNotFollowed, "未写入 \"%1\"：它是别的用户放在公用文件夹里的符号链接，不跟随"},
    {ErrorKind::DanglingLink, "未写入 \"%1\"：它是指向不存在的 \"%2\" 的符号链接，不经由它创建文件"},
    {ErrorKind::Stopped, "转换已停止，此文件未写入"},
    {ErrorKind::TargetExists, "目标文件 \"%1\" 已存在"},
    {ErrorKind::OutputIsSource, "未转换：输出文件 \"%1\" 就是源文件本身"},
    {ErrorKind::WouldOverwriteListed, "未转换：会覆盖同在列表中的 \"%1\""},
    {ErrorKind::AlreadyWritten, "未转换：\"%1\" 已由 \"%2\" 转换写出"},
    {ErrorKind::SameFileListed, "未转换：它与同在列表中的 \"%1\" 是同一个文件，只转换一次"},
    {ErrorKind::NoRoute, "无法把 \"%1\" 转换成所选格式"},
    {ErrorKind::TooManyPixels, "图片太大：%1 像素，超过上限 %2 像素"},
    {ErrorKind::TooManyPixels, "图片太大：%1 像素"},
    {ErrorKind::BadSize, "图片尺寸无效：%1"},
    {ErrorKind::BadResize, "无法缩放到 %1 像素"},
    {ErrorKind::NoPicture, "文件里没有图片"},
    {ErrorKind::NoPixels, "图片没有像素，未写入任何文件"},
    {ErrorKind::EncoderGaveNothing, "%1 编码没有得到图像，未写入任何文件"},
    {ErrorKind::NotANumber, "'%1' 不是有效的整数"},
    // The codecs' failures, which name nothing: what they mean to the user.
    {ErrorKind::BadSignature, "不是有效的图片：文件的开头不符合它的图片格式"},
    {ErrorKind::InvalidData, "图片数据有误或已损坏，无法读取"},
    {ErrorKind::Unsupported, "文件用到了不支持的图片格式功能"},
    {ErrorKind::TooLarge, "图片太大，超出格式或内存所能容纳的范围"},
    {ErrorKind::BadMetadata, "元数据（EXIF、色彩配置文件或 XMP）无法使用"},
    {ErrorKind::InvalidOperation, "无法对这张图片完成所需的操作"},
    {ErrorKind::Unknown, "未知错误"},
};

struct TWarningWording {
    WarningKind kind;
    std::string_view chinese;
};

// No wording here may hold "%e": WarningInWords supplies no error number, so such a row would not
// be chosen.
constexpr TWarningWording kWarningWordings[] = {
    {WarningKind::NamedForAnotherKind, "这是一张 %1 图片，文件名却是 %2"},
    {WarningKind::EndedEarly, "文件不完整，数据在图片结束之前就已结束，缺少的部分已补齐"},
    {WarningKind::EndedEarlyLeftAsItIs, "文件不完整，数据在图片结束之前就已结束；原文件保持不变"},
    {WarningKind::ExifDropped, "EXIF 信息无法保留，已舍弃"},
    {WarningKind::XmpDropped, "XMP 信息无法保留，已舍弃"},
    {WarningKind::ProfileDropped, "颜色配置文件无法使用，已舍弃"},
    {WarningKind::ChunkDropped, "PNG 的 %1 块无法读取，已舍弃"},
    {WarningKind::FirstFrameOnly, "只转换了动画的第一帧"},
    {WarningKind::NotResized, "动画原样保留，未调整尺寸"},
    {WarningKind::OrientationDropped, "EXIF 方向值 %1 不在 1 到 8 之间，未采用"},
    {WarningKind::EndMissing, "文件缺少结尾的 IEND 块，已照常读取"},
};

// The system's words for the errors a conversion meets.
struct TSystemWording {
    int errnum;
    std::string_view chinese;
};

// Error numbers not in this table get the words of strerror.
constexpr TSystemWording kSystemWords[] = {
    {ENOENT, "文件或文件夹不存在"},
    {EACCES, "没有权限"},
    {ENAMETOOLONG, "文件名太长"},
    {EISDIR, "是一个文件夹"},
    {ENOTDIR, "路径中有一段不是文件夹"},
    {ELOOP, "符号链接层数太多"},
    {ENOSPC, "磁盘空间不足"},
    {EDQUOT, "超出磁盘配额"},
    {EROFS, "文件系统是只读的"},
    {EIO, "输入/输出错误"},
    {EMFILE, "打开的文件太多"},
    {EPERM, "不允许的操作"},
    {EFBIG, "文件太大"},
};

// The argument a "%1" or "%2" names (0 or 1), -1 for "%e", -2 for anything else.
int Placeholder(std::string_view wording, size_t at) {
    // A "%" at the very end, or before any other character, is ordinary text; the length test also
    // keeps the next read inside the wording.
    if (wording[at] != '%' || at + 1 >= wording.size()) return -2;
    const char c = wording[at + 1];
    return c == '1' ? 0 : c == '2' ? 1 : c == 'e' ? -1 : -2;
}

// Tells whether a wording can be filled from info. It looks for missing arguments only: one the
// wording doesn't name is no obstacle, and is then simply not shown.
bool Fits(std::string_view wording, const TErrorInfo& info) {
    bool namesSystemWords = false;
    for (size_t i = 0; i < wording.size(); ++i) {
        const int p = Placeholder(wording, i);
        if (p == -1) namesSystemWords = true;
        if (p >= 0 && static_cast<size_t>(p) >= info.Args.size()) return false;
    }
    // Both directions count. A wording with "%e" needs an error number, and a failure that has one
    // refuses a wording without "%e", so that the system's reason isn't lost: CannotOpen with
    // ENOENT passes over the plain row.
    return namesSystemWords == (info.Errno != 0);
}

// Call it only with a wording that Fits accepted, since the arguments are indexed here without a
// check. With "a.png" and ENOENT, the first CannotOpen row becomes: 无法打开文件 "a.png"：文件或文件夹不存在.
std::string Filled(std::string_view wording, const TErrorInfo& info) {
    std::string out;
    for (size_t i = 0; i < wording.size(); ++i) {
        const int p = Placeholder(wording, i);
        if (p == -2) {
            out += wording[i];
            continue;
        }
        // The value goes straight to the output and isn't scanned again, so a file name that
        // contains "%1" or "%e" stays as it is.
        out += p == -1 ? SystemWordsInChinese(info.Errno) : info.Args[static_cast<size_t>(p)];
        // Steps over the placeholder's second character, which would otherwise be copied as text.
        ++i;
    }
    return out;
}

}  // namespace

std::string SystemWordsInChinese(int errnum) {
    for (const TSystemWording& w : kSystemWords)
        if (w.errnum == errnum) return std::string(w.chinese);
    return std::strerror(errnum);
}

std::string ReasonInWords(const std::string& text, const TErrorInfo& info) {
    for (const TWording& w : kWordings)
        if (w.kind == info.Kind && Fits(w.chinese, info)) return Filled(w.chinese, info);
    // Also reached by a kind that has wordings of which none fits, such as CannotRead without an
    // error number.
    return text;
}

std::string WarningInWords(const TWarning& warning) {
    // The kind is only a filler, as Fits and Filled look at the arguments and the error number
    // alone.
    const TErrorInfo values{ErrorKind::None, warning.Args};
    for (const TWarningWording& w : kWarningWordings)
        if (w.kind == warning.Kind && Fits(w.chinese, values)) return Filled(w.chinese, values);
    return warning.Text;
}

std::string ReasonInWords(const TFailedFile& failed) { return ReasonInWords(failed.Reason, failed.Info()); }

std::string FailureReasonsText(const std::vector<TFailedFile>& failed, Language language) {
    if (failed.empty()) return std::string();
    const bool english = language == Language::English;
    std::string text = english ? "[Failure reasons]:\r\n" : "【失败原因】：\r\n";
    // The line ends are added outside EscapeForStatus, which is given just the path and the
    // reason.
    for (const TFailedFile& f : failed)
        text.append(EscapeForStatus(f.Path))
            .append("\r\n    ")
            .append(EscapeForStatus(english ? f.Reason : ReasonInWords(f)))
            .append("\r\n");
    return text;
}

std::string WarningsSectionText(const std::vector<TWarnedFile>& warned) {
    std::string text;
    for (const TWarnedFile& f : warned) {
        if (f.Warnings.empty()) continue;
        // The heading waits for the first file that has a warning, so a list of files without any
        // gives an empty text rather than a bare heading.
        if (text.empty()) text = "【提示】：\r\n";
        text.append(EscapeForStatus(f.Path)).append("\r\n");
        for (const TWarning& w : f.Warnings)
            text.append("    ").append(EscapeForStatus(WarningInWords(w))).append("\r\n");
    }
    return text;
}

}  // namespace vorlix
