#include "app/qt/run_worker.h"

#include <QMetaObject>
#include <exception>
#include <new>

#include "platform/exceptions.h"
#include "platform/work_queue.h"

namespace vorlix {
namespace {

// Thrown at a pause of an abandoned run to unwind it; no error of the system's own.
struct TRunAbandoned {};

}  // namespace

class TRunWorker::THost : public TRunHost {
public:
    explicit THost(TRunWorker& worker) : worker_(worker) {}

    std::string EditText(RunEdit edit) override { return worker_.snapshot_.Edits.at(edit); }
    int32_t ComboIndex(RunCombo combo) override { return worker_.snapshot_.Combos.at(combo); }
    std::vector<std::string> ListEntries() override { return worker_.snapshot_.Entries; }

    void SetListEntries(const std::vector<std::string>& entries) override {
        worker_.Post([sink = worker_.sink_, entries] { sink->RunListEntries(entries); });
    }
    void SetStatusText(int panel, const std::string& text) override {
        worker_.Post([sink = worker_.sink_, panel, text] { sink->RunStatusText(panel, text); });
    }
    void ProcessPendingMessages() override {
        // The window's own events are served by its thread all along; what is left is this
        // thread's queue, where an animation's painter hands over its drawing.
        vorlix::ProcessPendingMessages();
        if (worker_.abandoned_) throw TRunAbandoned{};
    }
    void FileFailed(const std::string& path, const std::string& message) override {
        worker_.Post([sink = worker_.sink_, path, message] { sink->RunFileFailed(path, message); });
    }
    void ShowReport(const std::string& text) override { report_ = text; }
    void Progress(int done, int total) override {
        worker_.Post([sink = worker_.sink_, done, total] { sink->RunProgress(done, total); });
    }

    std::optional<std::string> report_;

private:
    TRunWorker& worker_;
};

TRunWorker::TRunWorker(TConversionRun& run, TRunSnapshot snapshot, QObject* context, TRunSink* sink)
    : run_(run), snapshot_(std::move(snapshot)), context_(context), sink_(sink) {}

TRunWorker::~TRunWorker() {
    Abandon();
    Join();
}

void TRunWorker::Start() { thread_ = std::thread([this] { Body(); }); }

void TRunWorker::Join() {
    if (thread_.joinable()) thread_.join();
}

template <class F>
void TRunWorker::Post(F&& f) {
    QMetaObject::invokeMethod(context_, std::forward<F>(f), Qt::QueuedConnection);
}

void TRunWorker::Body() {
    THost host(*this);
    std::optional<std::string> error;
    try {
        run_.Run(host);
    } catch (const TRunAbandoned&) {
    } catch (...) {
        error = ErrorMessage(std::current_exception());
    }
    std::optional<std::string> report = abandoned_ || error ? std::nullopt : host.report_;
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
