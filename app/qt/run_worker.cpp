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
        worker_.Post([sink = worker_.sink_, entries] { sink->RunStarted(entries); });
    }
    void OnFileStarted(int index, const std::string& path) override {
        if (worker_.watcher_) worker_.watcher_->OnFileStarted(index, path);
    }
    void OnFileDone(int index, const std::string& path, ConvertResult result, const TFileReason& reason) override {
        if (worker_.watcher_) worker_.watcher_->OnFileDone(index, path, result, reason);
        worker_.Post(
            [sink = worker_.sink_, index, path, result, reason] { sink->RunFileDone(index, path, result, reason); });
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

template <class F>
void TRunWorker::Post(F&& f) {
    QMetaObject::invokeMethod(context_, std::forward<F>(f), Qt::QueuedConnection);
}

void TRunWorker::Body() {
    // The window's own events are served by its thread all along; the run serves this
    // thread's queue, where an animation's painter hands over its drawing.
    TObserver observer(*this);
    std::optional<TRunReport> report;
    std::optional<std::string> error;
    try {
        report = run_.Run(settings_, entries_, observer);
    } catch (...) {
        error = ErrorMessage(std::current_exception());
    }
    if (abandoned_) report.reset();
    // Whatever the painter left queued for this thread is served before it goes.
    vorlix::ProcessPendingMessages();
    Post([sink = sink_, report, error] { sink->RunEnded(report, error); });
}

std::string ErrorMessage(const std::exception_ptr& error) {
    try {
        std::rethrow_exception(error);
    } catch (const std::bad_alloc&) {
        return EOutOfMemory().Message();
    } catch (const std::exception& e) {
        return e.what();
    } catch (...) {
        return "Unknown error";
    }
}

}  // namespace vorlix
