#include "app/conversion_run.h"

#include <algorithm>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <thread>

#include "app/routes.h"
#include "app/target_collisions.h"
#include "platform/strings.h"
#include "platform/work_queue.h"

namespace vorlix {

ConvertResult TConversionRun::ConvertFile(const std::string& path) { return vorlix::ConvertFile(path, Settings); }

std::string TConversionRun::ReportText(int converted) const {
    std::string text = "报告时间 :";
    text += DateTimeText();
    text += "\r\n\r\n";
    text += "【Vorlix分析】\r\n需要转换 ";
    text += std::to_string(PictureList.Count());
    text += "个图片,实际转换";
    text += std::to_string(converted);
    text += "个图片\r\n\r\n";
    if (!FailedList.empty()) {
        text += "【未转换成功】：\r\n";
        for (const std::string& p : FailedList) text += p + "\r\n";
    }
    if (!AnimatedList.empty()) {
        text += "【gif动画】：\r\n";
        for (const std::string& p : AnimatedList) text += p + "\r\n";
    }
    return text;
}

namespace {

// The outcome of one file, computed ahead on a worker when the run converts in parallel.
struct FileOutcome : FileConversion {
    bool ready = false;
};

// "成功:" and the name, with what the route noted about the source in parentheses.
std::string DoneText(const std::string& path, const std::string& note) {
    std::string text = "成功:" + FileNamePart(path);
    if (!note.empty()) text += " (" + note + ")";
    return text;
}

// Groups of list indexes, each in list order, such that no two groups touch the same file.
std::vector<std::vector<int>> IndependentGroups(const std::vector<TouchedFiles>& touched) {
    const int n = static_cast<int>(touched.size());
    std::vector<int> parent(static_cast<size_t>(n));
    for (int i = 0; i < n; ++i) parent[i] = i;
    auto find = [&](int x) {
        while (parent[x] != x) x = parent[x] = parent[parent[x]];
        return x;
    };
    std::map<std::string, int> owner;
    for (int i = 0; i < n; ++i) {
        std::vector<std::string> ids = touched[i].targetIds;
        if (ids.empty()) ids.push_back(touched[i].sourceId);
        for (const std::string& id : ids) {
            auto [it, fresh] = owner.emplace(id, i);
            if (!fresh) parent[find(i)] = find(it->second);
        }
    }
    std::map<int, std::vector<int>> byRoot;
    for (int i = 0; i < n; ++i) byRoot[find(i)].push_back(i);
    std::vector<std::vector<int>> groups;
    for (auto& [root, members] : byRoot) groups.push_back(std::move(members));
    std::sort(groups.begin(), groups.end(), [](const auto& a, const auto& b) { return a.front() < b.front(); });
    return groups;
}

// One file, unless the run refused it beforehand (its outputs would overwrite another
// listed picture or an earlier one's output): then it fails without writing anything.
FileOutcome Convert(const std::string& path, const std::string& refusal, const ConversionSettings& settings) {
    FileOutcome o;
    if (!refusal.empty()) {
        o.error = refusal;
        return o;
    }
    static_cast<FileConversion&>(o) = ConvertFileOutcome(path, settings);
    return o;
}

// Converts the files on worker threads ahead of the reporting loop.
class ParallelConverter {
public:
    ParallelConverter(const std::vector<std::string>& paths, const std::vector<std::string>& refusals,
                      std::vector<std::vector<int>> groups, const ConversionSettings& settings, int jobs)
        : paths_(paths), refusals_(refusals), settings_(settings), outcomes_(paths.size()),
          groups_(std::move(groups)) {
        const int workers = std::max(1, std::min<int>(jobs, static_cast<int>(groups_.size())));
        for (int i = 0; i < workers; ++i) threads_.emplace_back([this] { Work(); });
    }
    ~ParallelConverter() {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            stop_ = true;
        }
        for (std::thread& t : threads_) t.join();
    }
    // Waits for file i and hands back its outcome.
    FileOutcome Take(int i) {
        std::unique_lock<std::mutex> lock(mutex_);
        done_.wait(lock, [&] { return outcomes_[i].ready; });
        return outcomes_[i];
    }

private:
    void Work() {
        for (;;) {
            size_t g;
            {
                std::lock_guard<std::mutex> lock(mutex_);
                if (stop_ || next_ >= groups_.size()) return;
                g = next_++;
            }
            for (int i : groups_[g]) {
                FileOutcome o = Convert(paths_[i], refusals_[i], settings_);
                o.ready = true;
                {
                    std::lock_guard<std::mutex> lock(mutex_);
                    outcomes_[i] = std::move(o);
                }
                done_.notify_all();
            }
        }
    }

    const std::vector<std::string> paths_;
    const std::vector<std::string> refusals_;
    const ConversionSettings settings_;
    std::vector<FileOutcome> outcomes_;
    std::vector<std::vector<int>> groups_;
    std::vector<std::thread> threads_;
    std::mutex mutex_;
    std::condition_variable done_;
    size_t next_ = 0;
    bool stop_ = false;
};

}  // namespace

void TConversionRun::Run(TRunHost& host) {
    // The settings, each stored as soon as it is read; a bad edit ends the run here.
    Settings.JpegQuality = StrToInt(host.EditText(RunEdit::EditJPG));
    Settings.PngDepthIndex = host.ComboIndex(RunCombo::ComboBoxPng);
    Settings.GifColorIndex = host.ComboIndex(RunCombo::ComboBoxGIFColorIndex);
    Settings.TargetFormat = host.ComboIndex(RunCombo::ComboBoxPictype);
    Settings.TargetWidth = StrToInt(host.EditText(RunEdit::EditPicWidth));
    Settings.TargetHeight = StrToInt(host.EditText(RunEdit::EditPicHeight));
    Settings.ZoomPercent = StrToInt(host.EditText(RunEdit::EditPicZoomPercent));

    int converted = 0;
    Converted = 0;
    AnimatedList.clear();
    FailedList.clear();
    PictureList.Clear();
    for (const std::string& entry : host.ListEntries()) PictureList.Add(entry);
    host.SetListEntries(PictureList.Entries());
    host.SetStatusText(0, "有效图片：" + std::to_string(PictureList.Count()));

    const int count = PictureList.Count();
    // Every entry's targets are known before the first file is written. One by one, a
    // nested run may refill the list or change the target while messages are processed:
    // the check is then made again for what the list and the settings hold.
    std::vector<std::string> checkedEntries = PictureList.Entries();
    int32_t checkedTarget = Settings.TargetFormat;
    const std::vector<TouchedFiles> touched = TouchedFilesOf(checkedEntries, checkedTarget);
    std::vector<std::string> refusals = TargetCollisions(checkedEntries, touched);
    auto refusalFor = [&](int i) {
        if (checkedTarget != Settings.TargetFormat || checkedEntries != PictureList.Entries()) {
            checkedEntries = PictureList.Entries();
            checkedTarget = Settings.TargetFormat;
            refusals = TargetCollisions(checkedEntries, checkedTarget);
        }
        return i < int(refusals.size()) ? refusals[size_t(i)] : std::string();
    };
    // Converting ahead on other threads takes the settings as they are now; one by one, each
    // file reads them when it starts, as a nested run may have changed them.
    std::unique_ptr<ParallelConverter> parallel;
    if (Jobs > 1 && count > 1)
        parallel = std::make_unique<ParallelConverter>(checkedEntries, refusals, IndependentGroups(touched), Settings,
                                                       Jobs);

    for (int i = 0; i < count; ++i) {
        try {
            FileOutcome outcome;
            if (parallel) {
                outcome = parallel->Take(i);
            } else {
                const std::string path = PictureList[i];
                outcome = Convert(path, refusalFor(i), Settings);
            }
            if (outcome.result == ConvertDone) {
                host.SetStatusText(1, DoneText(PictureList[i], outcome.note));
                ++converted;
            } else if (outcome.result == ConvertFailed) {
                FailedList.push_back(PictureList[i]);
                host.FileFailed(PictureList[i], outcome.error);
                host.SetStatusText(1, "失败:" + FileNamePart(PictureList[i]));
            } else if (outcome.result == ConvertAnimated) {
                ++converted;
                AnimatedList.push_back(PictureList[i]);
                host.SetStatusText(1, DoneText(PictureList[i], outcome.note));
            }
        } catch (...) {
            // An error outside the conversion (an entry gone from the list) skips this file only.
        }
        Converted = converted;
        try {
            host.Progress(i + 1, count);
        } catch (...) {
        }
        if (i % 5 == 0) {
            ProcessPendingMessages();
            host.ProcessPendingMessages();
        }
    }
    Converted = converted;
    host.ShowReport(ReportText(converted));
}

}  // namespace vorlix
