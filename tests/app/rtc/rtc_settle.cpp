#include "rtc_test_util.h"

#include <gtest/gtest.h>

namespace tazu::test {
namespace {

// The engine's DTLS and SCTP helpers finish their last timers a moment after
// a pipeline is gone; the process ends only then, so that the leak check
// sees a quiet engine.
class RtcSettle final : public ::testing::Environment {
public:
    void TearDown() override {
        spin([] { return RtcPeerConnection::stopping() == 0; }, 10000);
        spin([] { return false; }, 1000);
    }
};

const auto *const settle = ::testing::AddGlobalTestEnvironment(new RtcSettle);

} // namespace
} // namespace tazu::test
