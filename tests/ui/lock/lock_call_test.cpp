// A call rings between two clients while one of them is locked: the call
// screen stands above the lock page and answers, the lock staying shut.

#include "ui/chat/page/chat_page_world.h"

#include "fixtures/client_services.h"
#include "fixtures/test_devices/test_devices.h"

#include "app/calls/call_manager.h"
#include "app/calls/call_session.h"
#include "app/lock/app_lock.h"
#include "app/ui/call/call_controls.h"
#include "app/ui/call/call_layer.h"
#include "app/ui/call/call_screen.h"
#include "app/ui/lock/lock_gate.h"
#include "app/ui/lock/lock_screen.h"
#include "app/ui/root/navigator.h"
#include "support/run_sync.h"

#include <QTest>

namespace tazu::test {
namespace {

// ICE on loopback, and the received voice into nowhere.
RtcEngineOptions quietEngine() {
    RtcEngineOptions options;
    options.localAddresses = {QStringLiteral("127.0.0.1")};
    options.audioSink = QStringLiteral("fakesink sync=false");
    return options;
}

// Keeps both ends of the call as members, so that TearDown can hang up and destroy them even when
// a failed ASSERT ended the test early.
class LockCallTest : public ChatPageWorld {
protected:
    void SetUp() override {
        installTestDevices();
        ChatPageWorld::SetUp();
    }
    void TearDown() override {
        // Either pointer is null if the test stopped before creating that end. The phase is read
        // again for the second end, so a call that the first hang-up has already ended there is
        // not hung up twice.
        for (CallManager *calls : {caller ? &caller->calls : nullptr, root ? &root->calls : nullptr}) {
            if (calls && calls->session() && calls->session()->phase != CallPhase::ended) {
                runSync(calls->hangup());
            }
        }
        // Both ends take in the hang-up before their clients go.
        (void)spinUntil([&] {
            // A missing client or session counts as ended. The outcome of the wait is discarded,
            // so a call that does not end delays the clean-up without stopping it.
            for (CallManager *calls : {caller ? &caller->calls : nullptr, root ? &root->calls : nullptr}) {
                if (calls && calls->session() && calls->session()->phase != CallPhase::ended) {
                    return false;
                }
            }
            return true;
        });
        spinFor(500);
        // Both ends were built on clients obtained from ready(), so they go before the base class
        // takes its world down.
        caller.reset();
        root.reset();
        spinFor(100);
        ChatPageWorld::TearDown();
    }

    std::unique_ptr<ClientServices> caller;
    std::unique_ptr<Root> root;
};

TEST_F(LockCallTest, ARingingCallShowsAboveTheLockPageAndIsAnswered) {
    TazuClient &alice = ready(slot(), QStringLiteral("alice_call"));
    TazuClient &bob = ready(slot(), QStringLiteral("bob_call"));
    const qint64 chatId = direct(alice, bob);
    root = std::make_unique<Root>(alice, quietEngine());
    resize(*root, 1000, 700);
    runSync(root->lock.setCode(QStringLiteral("2468")));
    root->lock.lockNow();
    // The call layer is the route and the lock gate is its child, which is how a call screen can
    // stand above the lock page without opening it.
    auto *layer = qobject_cast<CallLayer *>(root->app.navigator().top());
    ASSERT_TRUE(layer);
    auto *gate = qobject_cast<LockGate *>(layer->child());
    ASSERT_TRUE(gate && gate->showsLock());

    caller = std::make_unique<ClientServices>(bob, quietEngine(), TransferOptions());
    runSync(caller->calls.start(chatId, alice.me()->user, false));
    // Gives the phase at the called end, or an empty value while there is no session. An empty
    // value equals no phase, so waiting for `incoming` also waits for the session to appear.
    const auto phase = [&] {
        const std::shared_ptr<CallSession> &session = root->calls.session();
        return session ? std::optional<CallPhase>(session->phase) : std::nullopt;
    };
    ASSERT_TRUE(spinUntil([&] { return phase() == CallPhase::incoming; }));
    ASSERT_TRUE(spinUntil([&] { return layer->screen() != nullptr; }));
    CallScreen &screen = *layer->screen();
    EXPECT_TRUE(screen.isVisible());
    EXPECT_TRUE(gate->showsLock()) << "the lock stays shut under the call";
    const QPoint centre = layer->rect().center();
    // childAt() returns the innermost widget at the point, which may be a part of the call screen,
    // so its descendants are accepted as well.
    QWidget *under = layer->childAt(centre);
    EXPECT_TRUE(under == &screen || screen.isAncestorOf(under)) << "the call screen is on top";

    CallButton *answer = screen.controls().button(QStringLiteral("answer"));
    ASSERT_TRUE(answer && answer->isVisible());
    // The position is relative to the button's own top-left corner, not to the window.
    QTest::mouseClick(answer, Qt::LeftButton, {}, QPoint(38, 30));
    ASSERT_TRUE(spinUntil([&] { return phase() != CallPhase::incoming; }));
    EXPECT_NE(phase(), CallPhase::ended) << "answered, not dropped";
    EXPECT_TRUE(root->lock.locked());
    EXPECT_TRUE(gate->showsLock());
}

} // namespace
} // namespace tazu::test
