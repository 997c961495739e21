#include "app/cli/stop_signals.h"

#include <atomic>
#include <csignal>
#include <pthread.h>

#include "convert/conversion_run.h"
#include "platform/atomic_file.h"

namespace vorlix::cli {

namespace {
std::atomic<TConversionRun*> g_run{nullptr};
std::atomic<int> g_signal{0};
static_assert(std::atomic<TConversionRun*>::is_always_lock_free && std::atomic<int>::is_always_lock_free);

// A closed terminal, a reader of the output gone, or someone asking: the run stops the same way.
constexpr int kStopSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGPIPE};

// Only lock-free atomics and async-signal-safe calls: all that a signal handler may touch.
extern "C" void OnStopSignal(int signal) {
    if (signal == SIGPIPE) {
        // Every later write to the reader that went fails (EPIPE) without a signal: those
        // writes are not someone asking again.
        struct sigaction ignore {};
        ignore.sa_handler = SIG_IGN;
        sigemptyset(&ignore.sa_mask);
        sigaction(SIGPIPE, &ignore, nullptr);
    }
    int none = 0;
    if (!g_signal.compare_exchange_strong(none, signal)) {
        if (signal == SIGPIPE) return;
        // A second signal ends the process at once, but not before the named temporary
        // files under way are gone.
        RemoveUnfinishedTemporaryFiles();
        struct sigaction fallback {};
        fallback.sa_handler = SIG_DFL;
        sigemptyset(&fallback.sa_mask);
        sigaction(signal, &fallback, nullptr);
        // Blocked while its handler runs, the signal would wait until the handler returns,
        // and other threads meanwhile go on writing.
        sigset_t own;
        sigemptyset(&own);
        sigaddset(&own, signal);
        pthread_sigmask(SIG_UNBLOCK, &own, nullptr);
        raise(signal);
        return;
    }
    if (TConversionRun* run = g_run.load()) run->RequestStop();
    // The files under way are given up rather than finished; the window's stop, which
    // lets them finish, never comes here.
    AbandonCommits();
}
}  // namespace

void StopRunOnSignals(TConversionRun& run) {
    g_run = &run;
    struct sigaction action {};
    action.sa_handler = OnStopSignal;
    sigemptyset(&action.sa_mask);
    // While one stop signal is handled the others wait, so that the first one decides.
    for (const int s : kStopSignals) sigaddset(&action.sa_mask, s);
    action.sa_flags = SA_RESTART;
    for (const int s : kStopSignals) sigaction(s, &action, nullptr);
}

int StopSignal() { return g_signal.load(); }

}  // namespace vorlix::cli
