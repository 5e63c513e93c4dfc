#pragma once

#include "support/proc_status.h"

#include <benchmark/benchmark.h>

namespace tazu::test {

// The peak resident growth of a run, in MiB, as the counter `rss_mib`.
inline void setRss(benchmark::State &state, qint64 growthKb) {
    state.counters["rss_mib"] = static_cast<double>(growthKb) / 1024.0;
}

} // namespace tazu::test
