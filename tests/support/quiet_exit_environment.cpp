#include "support/quiet_exit.h"

#include <gtest/gtest.h>

namespace tazu::test {
namespace {

// For programs on the plain test main that run calls or transfers.
class QuietExit final : public ::testing::Environment {
public:
    void TearDown() override { settleBeforeExit(); }
};

const auto *const quietExit = ::testing::AddGlobalTestEnvironment(new QuietExit);

} // namespace
} // namespace tazu::test
