#include "app/qt/run_worker.h"

#include <QMetaObject>
#include <exception>
#include <new>

#include "platform/exceptions.h"
#include "platform/work_queue.h"

namespace vorlix {

class TRunWorker::TObserver : public TRunObserver {
public:
    explicit TObserver(TRunWorker& worker) : worker_(worker) {}

    void OnRunStarted(const std::vector<std::string>& entries) override {
        if (worker_.watcher_) worker_.watcher_->OnRunStarted(entries);
        {
            const std::lock_guard<std::mutex> hold(worker_.newsLock_);
            worker_.news_.started = true;
            worker_.news_.entries = entries;
        }
        worker_.Wake();
    }
    void OnFileStarted(int index, const std::string& path) override {
        if (worker_.watcher_) worker_.watcher_->OnFileStarted(index, path);
    }
    void OnFileDone(int index, const std::string& path, ConvertResult result, const TFileReason& reason) override {
        {
            const std::lock_guard<std::mutex> hold(worker_.newsLock_);
            worker_.news_.done.push_back({index, result, reason});
        }
        // The watcher hears of it once the window can see it, so a test that holds the run
        // here finds the file among the news.
        if (worker_.watcher_) worker_.watcher_->OnFileDone(index, path, result, reason);
    }

private:
    TRunWorker& worker_;
};

TRunWorker::TRunWorker(TConversionRun& run, const ConversionSettings& settings, std::vector<std::string> entries,
                       QObject* context, TRunSink* sink, TRunObserver* watcher)
    : run_(run), settings_(settings), entries_(std::move(entries)), context_(context), sink_(sink), watcher_(watcher) {}

TRunWorker::~TRunWorker() {
    Abandon();
    Join();
}

void TRunWorker::Start() {
    run_.ClearStop();
    thread_ = std::thread([this] { Body(); });
}

void TRunWorker::Abandon() {
    abandoned_ = true;
    run_.RequestStop();
}

void TRunWorker::Join() {
    if (thread_.joinable()) thread_.join();
}

void TRunWorker::Wake() {
    QMetaObject::invokeMethod(
        context_, [sink = sink_] { sink->RunNewsArrived(); }, Qt::QueuedConnection);
}

TRunNews TRunWorker::TakeNews() {
    TRunNews taken;
    const std::lock_guard<std::mutex> hold(newsLock_);
    std::swap(taken, news_);
    return taken;
}

void TRunWorker::Body() {
    // The window's own events are served by its thread all along; the run serves this
    // thread's queue, where an animation's painter hands over its drawing.
    TObserver observer(*this);
    std::optional<TRunReport> report;
    std::optional<TCaughtError> error;
    try {
        report = run_.Run(settings_, entries_, observer);
    } catch (...) {
        error = CaughtError(std::current_exception());
    }
    if (abandoned_) report.reset();
    // Whatever the painter left queued for this thread is served before it goes.
    vorlix::ProcessPendingMessages();
    {
        const std::lock_guard<std::mutex> hold(newsLock_);
        news_.ended = true;
        news_.report = std::move(report);
        news_.error = std::move(error);
    }
    Wake();
}

TCaughtError CaughtError(const std::exception_ptr& error) {
    try {
        std::rethrow_exception(error);
    } catch (const std::bad_alloc&) {
        const EOutOfMemory e;
        return {e.Message(), e.Info()};
    } catch (const std::exception& e) {
        return {e.what(), ErrorInfoOf(e)};
    } catch (...) {
        return {"Unknown error", {ErrorKind::Unknown}};
    }
}

}  // namespace vorlix
