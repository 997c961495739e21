#pragma once
// SIGINT, SIGTERM, SIGHUP and SIGPIPE stop a run of vorlix-cli: no new file starts, the
// files under way are given up (their temporary files removed, their targets as they were)
// and fail, and the report covers what was done. A second signal ends the process at once,
// after removing the named temporary files under way.
namespace vorlix {
class TConversionRun;
}

namespace vorlix::cli {

// From now on the stop signals ask run to stop (also before it has started).
void StopRunOnSignals(TConversionRun& run);
// The signal that asked for the stop, 0 when none came.
int StopSignal();

}  // namespace vorlix::cli
