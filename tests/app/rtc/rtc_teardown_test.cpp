#include "rtc_teardown_cycles.h"
#include "rtc_test_util.h"

#include "app/data/qstring_print.h"
#include "support/run_sync.h"
#include "util/error.h"

#include <gtest/gtest.h>

namespace tazu::test {
namespace {

TEST(RtcTeardown, TenCyclesClosedFromEverywhereLeaveNothingBehind) {
    runTeardownCycles(10);
}

TEST(RtcTeardown, TenMediaCyclesClosedFromHandlersLeaveNothingBehind) {
    runMediaTeardownCycles(10);
}

TEST(RtcTeardown, AnEngineGoneWhileItsStartIsPendingFailsTheWaitingCall) {
    auto engine = std::make_unique<RtcEngine>(loopbackOptions());
    QCoro::Task<std::shared_ptr<RtcPeerConnection>> pending = engine->createPeerConnection(Json::array());
    engine.reset();
    EXPECT_THROW(runSync(std::move(pending)), StateError);
}

TEST(RtcTeardown, AnOperationPendingAtCloseFails) {
    RtcEngine engine(loopbackOptions());
    const auto peer = runSync(engine.createPeerConnection(Json::array()));
    peer->createDataChannel(QStringLiteral("file"), fileChannelInit());
    const RtcSessionDescription peerOffer = runSync(peer->createOffer(RtcOfferOptions{}));
    peer->close();
    for (int which = 0; which < 2; ++which) {
        SCOPED_TRACE(which);
        auto pc = runSync(engine.createPeerConnection(Json::array()));
        auto channel = pc->createDataChannel(QStringLiteral("file"), fileChannelInit());
        QCoro::Task<void> pending = [](std::shared_ptr<RtcPeerConnection> pc,
                                       std::optional<RtcSessionDescription> offer) -> QCoro::Task<void> {
            if (offer) {
                co_await pc->setRemoteDescription(*offer);
            } else {
                co_await pc->createOffer(RtcOfferOptions{});
            }
        }(pc, which == 0 ? std::nullopt : std::optional(peerOffer));
        pc->close();
        pc->close();
        try {
            runSync(std::move(pending));
            ADD_FAILURE() << "no error";
        } catch (const StateError &error) {
            EXPECT_EQ(error.message(), QStringLiteral("соединение закрыто"));
        }
        EXPECT_THROW(runSync(pc->createOffer(RtcOfferOptions{})), StateError);
        EXPECT_THROW(channel->sendText(QStringLiteral("x")), StateError);
    }
    EXPECT_TRUE(spin([] { return RtcPeerConnection::stopping() == 0; }));
}

} // namespace
} // namespace tazu::test
