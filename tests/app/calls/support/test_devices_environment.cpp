#include "fixtures/pulse_audio/pulse_audio.h"
#include "fixtures/test_devices/test_devices.h"

#include <gtest/gtest.h>

namespace tazu::test {
namespace {

// Calls open the tests' own microphones and cameras, never a sound
// server's or the machine's.
class TestDevicesEnvironment final : public ::testing::Environment {
public:
    void SetUp() override {
        keepPulseAway();
        installTestDevices();
    }
};

const auto *const testDevices = ::testing::AddGlobalTestEnvironment(new TestDevicesEnvironment);

} // namespace
} // namespace tazu::test
