/*
 * Runs the shared teardown cycles, plain and with media, fifty times each as a longer test.
 */
#include "../rtc_teardown_cycles.h"

#include <gtest/gtest.h>

namespace tazu::test {
namespace {

TEST(RtcTeardownHeavy, FiftyCyclesClosedFromEverywhereLeaveNothingBehind) {
    runTeardownCycles(50);
}

TEST(RtcTeardownHeavy, FiftyMediaCyclesLeaveNothingBehind) {
    runMediaTeardownCycles(50);
}

} // namespace
} // namespace tazu::test
