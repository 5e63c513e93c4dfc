#include "rtc_teardown_cycles.h"
#include "rtc_test_util.h"

#include <glib.h>
#include <gtest/gtest.h>

namespace tazu::test {
namespace {

constexpr int kQuietSamples = 5;
constexpr int kSampleMs = 200;
constexpr int kLongestSettleMs = 8000;

// The engine's DTLS and SCTP helpers and the pooled threads finish a moment
// after a pipeline is gone. The process ends only once its threads stopped
// coming and going, so that the leak check sees a quiet engine.
class RtcSettle final : public ::testing::Environment {
public:
    void TearDown() override {
        spin([] { return RtcPeerConnection::stopping() == 0; }, kLongestSettleMs);
        // Idle pooled threads would otherwise end on their own timer, perhaps
        // while the leak check holds every thread still.
        g_thread_pool_set_max_unused_threads(0);
        g_thread_pool_stop_unused_threads();
        int quiet = 0;
        int threads = processCounts().threads;
        for (int waited = 0; quiet < kQuietSamples && waited < kLongestSettleMs; waited += kSampleMs) {
            spin([] { return false; }, kSampleMs);
            const int now = processCounts().threads;
            quiet = now == threads ? quiet + 1 : 0;
            threads = now;
        }
    }
};

const auto *const settle = ::testing::AddGlobalTestEnvironment(new RtcSettle);

} // namespace
} // namespace tazu::test
