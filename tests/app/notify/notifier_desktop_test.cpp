// The notifier over the session-bus back end and a fake notification server:
// a message to a window that is away shows on the desktop, and its click
// opens the chat.
#include "app/app_lifecycle.h"
#include "app/calls/call_manager.h"
#include "app/calls/call_wiring.h"
#include "app/state/chats/chats_world.h"
#include "app/media/mpv_loader.h"
#include "app/notify/notifier.h"
#include "app/notify/notify_native.h"
#include "app/rtc/rtc_engine.h"
#include "app/sound/tone_player.h"
#include "fixtures/client_needs.h"
#include "fixtures/fake_notifications/fake_notifications.h"
#include "fixtures/private_bus/private_bus.h"
#include "fixtures/silent_tones.h"
#include "fixtures/recording_window.h"
#include "support/run_sync.h"

namespace tazu::test {
namespace {

class NotifierDesktopTest : public ChatsWorld {
protected:
    PrivateBus bus;
    FakeNotifications server;
};

TEST_F(NotifierDesktopTest, AMessageAwayShowsOnTheDesktopAndItsClickOpensTheChat) {
    TazuClient &alice = ready(slot(), QStringLiteral("alice_d"));
    TazuClient &bob = ready(slot(), QStringLiteral("bobby_d"));
    const qint64 chat = direct(bob, alice);
    RtcEngine rtc;
    MpvLoader mpv;
    CallManager calls(callClientOf(alice), rtc, createTonePlayer(mpv));
    RecordingWindow window;
    AppLifecycle lifecycle;
    ClientNeeds needs(alice);
    Notifier notifier(needs.notifier(), calls, createNotifyPlatform(window), window, lifecycle, &SilentTones::make);
    runSync(notifier.start());
    EXPECT_EQ(notifier.permission(), NotifyPermission::granted);
    lifecycle.setState(Qt::ApplicationActive);
    lifecycle.setState(Qt::ApplicationInactive);

    (void)post(bob, chat, QStringLiteral("Привет <b>тебе</b>"));
    const QList<QJsonObject> shown = server.waitFor(QStringLiteral("Notify"), 1);
    ASSERT_EQ(shown.size(), 1);
    EXPECT_EQ(shown[0].value(QStringLiteral("summary")).toString(), bob.me()->user.displayName);
    EXPECT_EQ(shown[0].value(QStringLiteral("body")).toString(), QStringLiteral("Привет &lt;b&gt;тебе&lt;/b&gt;"));
    EXPECT_EQ(window.titles.value(window.titles.size() - 1), QStringLiteral("Tazu (1)"));

    QList<qint64> opened;
    notifier.attach([&opened](qint64 chatId) { opened << chatId; });
    server.click(static_cast<uint>(shown[0].value(QStringLiteral("id")).toInt()));
    ASSERT_TRUE(spinUntil([&] { return !opened.isEmpty(); }));
    EXPECT_EQ(opened, QList<qint64>{chat});
    EXPECT_EQ(window.shows, 1);

    notifier.chatOpened(chat);
    EXPECT_EQ(server.waitFor(QStringLiteral("CloseNotification"), 1).size(), 1);
}

} // namespace
} // namespace tazu::test
