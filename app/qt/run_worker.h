#pragma once
// Runs a conversion run on its own thread so the window stays responsive. The settings and
// the entries are taken when the run starts. What the run does is gathered here, and the
// window takes it when it chooses to (a few times a second, and at once when the run starts
// and ends), so a run of a hundred thousand quick files sends no hundred thousand events;
// the run never waits on the window and the window never waits on the run (except when it
// is being destroyed).
#include <QObject>
#include <atomic>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "convert/conversion_run.h"

namespace vorlix {

// An error that escaped: its own text (the usual one for lack of memory) and what it says
// as values, for the window to word it.
struct TCaughtError {
    std::string Message;
    TErrorInfo Info;
};
TCaughtError CaughtError(const std::exception_ptr& error);
// The message alone.
inline std::string ErrorMessage(const std::exception_ptr& error) { return CaughtError(error).Message; }

// One file the run has finished.
struct TFileNews {
    int index = 0;
    ConvertResult result = ConvertResult::Failed;
    TFileReason reason;
};

// What a run did since the window last looked.
struct TRunNews {
    bool started = false;              // the run has begun: entries is its list
    std::vector<std::string> entries;  // sorted, each once
    std::vector<TFileNews> done;       // in the order the run reported them
    bool ended = false;                // the run is over: with its report, or with the error
    std::optional<TRunReport> report;  // that stopped it, or with neither when abandoned
    std::optional<TCaughtError> error;
};

// Told, on the window's thread, that the run has begun or ended; it then takes the news.
class TRunSink {
public:
    virtual ~TRunSink() = default;
    virtual void RunNewsArrived() = 0;
};

class TRunWorker {
public:
    // Queued calls run on the thread of context, the window's object; run and context
    // must outlive the worker (the window destroys its worker first).
    // watcher, when given, is told what the run does as it happens, on the run's thread
    // (before the window hears of it); it must outlive the worker.
    TRunWorker(TConversionRun& run, const ConversionSettings& settings, std::vector<std::string> entries,
               QObject* context, TRunSink* sink, TRunObserver* watcher = nullptr);
    ~TRunWorker();  // abandons and waits
    TRunWorker(const TRunWorker&) = delete;
    TRunWorker& operator=(const TRunWorker&) = delete;

    void Start();
    // No file starts after this; the run ends with its report, marked stopped.
    void Stop() { run_.RequestStop(); }
    // Stops the run before its next file; it then shows no report.
    void Abandon();
    // Everything the run did since the last call, in order; callable from any thread.
    TRunNews TakeNews();

private:
    void Join();
    class TObserver;
    void Body();
    void Wake();

    TConversionRun& run_;
    const ConversionSettings settings_;
    const std::vector<std::string> entries_;
    QObject* context_;
    TRunSink* sink_;
    TRunObserver* watcher_;
    std::atomic<bool> abandoned_{false};
    std::mutex newsLock_;
    TRunNews news_;
    std::thread thread_;
};

}  // namespace vorlix
