#pragma once
// Runs a conversion run on its own thread so the window stays responsive. The settings and
// the entries are taken when the run starts; everything the run shows goes back to the
// window as queued calls, so the run never waits on the window and the window never waits
// on the run (except when it is being destroyed).
#include <QObject>
#include <atomic>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "convert/conversion_run.h"

namespace vorlix {

// What the window does with what a run shows; always called on the window's thread.
class TRunSink {
public:
    virtual ~TRunSink() = default;
    virtual void RunStarted(const std::vector<std::string>& entries) = 0;
    virtual void RunFileDone(int index, const std::string& path, ConvertResult result, const TFileReason& reason) = 0;
    // The run is over: with its report, or with the error that stopped it, or with
    // neither when it was abandoned.
    virtual void RunEnded(const std::optional<TRunReport>& report, const std::optional<std::string>& error) = 0;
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

private:
    void Join();
    class TObserver;
    void Body();
    template <class F>
    void Post(F&& f);

    TConversionRun& run_;
    const ConversionSettings settings_;
    const std::vector<std::string> entries_;
    QObject* context_;
    TRunSink* sink_;
    TRunObserver* watcher_;
    std::atomic<bool> abandoned_{false};
    std::thread thread_;
};

// The message an escaped error shows: its own text, with the usual one for lack of memory.
std::string ErrorMessage(const std::exception_ptr& error);

}  // namespace vorlix
