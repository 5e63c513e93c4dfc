#include "fixtures/fake_screensaver/fake_screensaver.h"
#include "fixtures/private_bus/private_bus.h"

#include "app/media/keep_awake.h"

#include <QTest>

#include <optional>

namespace tazu::test {
namespace {

// Each case runs in a process of its own (ctest), so the bus it starts is
// the first one the process connects to.
class KeepAwakeTest : public ::testing::Test {
protected:
    PrivateBus bus;
    FakeScreenSaver saver;

};

TEST_F(KeepAwakeTest, TheFirstHolderInhibitsOnceAndTheLastReleases) {
    std::optional<KeepAwake> first(std::in_place);
    ASSERT_TRUE(saver.sees({QStringLiteral("Inhibit 1")}));
    std::optional<KeepAwake> second(std::in_place);
    first.reset();
    QTest::qWait(200);
    EXPECT_EQ(saver.calls(), QStringList{QStringLiteral("Inhibit 1")});
    second.reset();
    EXPECT_TRUE(saver.sees({QStringLiteral("Inhibit 1"), QStringLiteral("UnInhibit 1")}));
}

TEST_F(KeepAwakeTest, AReleaseBeforeTheCookieArrivesStillUninhibits) {
    {
        KeepAwake brief;
    }
    EXPECT_TRUE(saver.sees({QStringLiteral("Inhibit 1"), QStringLiteral("UnInhibit 1")}));
    // Holding again afterwards inhibits anew.
    KeepAwake again;
    EXPECT_TRUE(saver.sees({QStringLiteral("Inhibit 1"), QStringLiteral("UnInhibit 1"), QStringLiteral("Inhibit 2")}));
}

TEST(KeepAwakeWithoutServiceTest, NoScreensaverIsNoError) {
    PrivateBus bus;
    {
        KeepAwake hold;
        QTest::qWait(100);
    }
    QTest::qWait(100);
    SUCCEED();
}

} // namespace
} // namespace tazu::test
