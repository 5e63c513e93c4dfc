#include "app/calls/support/call_bus.h"
#include "fixtures/fake_screensaver/fake_screensaver.h"
#include "fixtures/private_bus/private_bus.h"
#include "support/run_sync.h"

#include <QTest>

#include <gtest/gtest.h>

namespace tazu::test {
namespace {

// A caller whose peer has no device: each call ends at once with the 404
// and shows its end screen, so calls replace ended ones.
TEST(CallMachineAwakeTest, OneHoldPerCallAlsoWhenACallReplacesAnEndedOne) {
    PrivateBus privateBus;
    FakeScreenSaver saver;
    CallBus bus;
    UserPublic bob;
    bob.id = 2;
    CallTimings timings;
    timings.endScreenLongMs = 3000;
    Phone alice(bus, 1, 11, timings);
    const auto callEnds = [&] {
        runSync(alice.calls->start(5, bob, false));
        return QTest::qWaitFor([&] { return alice.session() && alice.phase() == CallPhase::ended; }, 15000);
    };
    ASSERT_TRUE(callEnds());
    EXPECT_EQ(alice.session()->endMessage, QStringLiteral("У собеседника нет устройства, где можно ответить"));
    ASSERT_TRUE(saver.sees({QStringLiteral("Inhibit 1")}));
    ASSERT_TRUE(callEnds());
    QTest::qWait(300);
    EXPECT_EQ(saver.calls(), QStringList{QStringLiteral("Inhibit 1")});
    ASSERT_TRUE(QTest::qWaitFor([&] { return !alice.calls->session(); }, 10000));
    EXPECT_TRUE(saver.sees({QStringLiteral("Inhibit 1"), QStringLiteral("UnInhibit 1")}));
}

} // namespace
} // namespace tazu::test
