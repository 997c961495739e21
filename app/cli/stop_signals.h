#pragma once
// SIGINT and SIGTERM stop a run of vorlix-cli: no new file starts, the files under way are
// given up (their temporary files removed, their targets as they were) and fail, and the
// report covers what was done. A second signal ends the process at once.
namespace vorlix {
class TConversionRun;
}

namespace vorlix::cli {

// From now on SIGINT and SIGTERM ask run to stop (also before it has started).
void StopRunOnSignals(TConversionRun& run);
// The signal that asked for the stop, 0 when none came.
int StopSignal();

}  // namespace vorlix::cli
