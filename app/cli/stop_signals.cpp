#include "app/cli/stop_signals.h"

#include <atomic>
#include <csignal>

#include "convert/conversion_run.h"
#include "platform/atomic_file.h"

namespace vorlix::cli {

namespace {
std::atomic<TConversionRun*> g_run{nullptr};
std::atomic<int> g_signal{0};
static_assert(std::atomic<TConversionRun*>::is_always_lock_free && std::atomic<int>::is_always_lock_free);

// Only lock-free atomics: all that a signal handler may touch.
extern "C" void OnStopSignal(int signal) {
    int none = 0;
    g_signal.compare_exchange_strong(none, signal);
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
    // The handler goes once it has run: a second signal has the default effect.
    action.sa_flags = SA_RESETHAND | SA_RESTART;
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
}

int StopSignal() { return g_signal.load(); }

}  // namespace vorlix::cli
