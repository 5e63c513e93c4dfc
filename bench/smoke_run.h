#pragma once

#include <QtGlobal>

namespace tazu::bench {

// The test suite runs every benchmark once with TAZU_BENCH_SMOKE set, to
// show that it still builds and runs: each case then takes its smallest size
// and one iteration, and its figures mean nothing.
inline bool smokeRun() {
    static const bool on = qEnvironmentVariableIsSet("TAZU_BENCH_SMOKE");
    return on;
}

// `full` in a measuring run, `smoke` in the suite's run.
template <typename T>
T sized(T full, T smoke) {
    return smokeRun() ? smoke : full;
}

} // namespace tazu::bench
