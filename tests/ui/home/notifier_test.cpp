// The notifier's least form over a signed-in client: the unread total it
// publishes through its platform, taps and the permission steps.

#include "home_world.h"

#include "app/data/qstring_print.h"
#include "app/notify/notifier.h"
#include "app/media/mpv_loader.h"
#include "app/rtc/rtc_engine.h"
#include "support/run_sync.h"
#include "util/error.h"

namespace tazu::test {
namespace {

// Records what the notifier hands the desktop.
class RecordingPlatform final : public NotifyPlatform {
public:
    explicit RecordingPlatform(QList<qint64> &totals) : _totals(totals) {}
    [[nodiscard]] NotifyPermission permission() const override { return NotifyPermission::denied; }
    QCoro::Task<bool> requestPermission() override { co_return grants; }
    void setUnread(qint64 total) override { _totals.append(total); }

    bool grants = false;

private:
    QList<qint64> &_totals;
};

using NotifierTest = HomeWorld;

TEST_F(NotifierTest, PublishesTheFirstTotalAndThenOnlyChanges) {
    TazuClient &alice = ready(slot(), QStringLiteral("alice"));
    TazuClient &bob = ready(slot(), QStringLiteral("bobby"));
    const qint64 chat = direct(bob, alice);
    QList<qint64> totals;
    RtcEngine rtc;
    MpvLoader mpv;
    CallManager calls(alice, rtc, mpv);
    Notifier notifier(alice, calls, std::make_unique<RecordingPlatform>(totals));
    EXPECT_EQ(totals, QList<qint64>{0}) << "the first total always";
    EXPECT_EQ(notifier.permission(), NotifyPermission::denied);

    (void)post(bob, chat, QStringLiteral("привет"));
    ASSERT_TRUE(spinUntil([&] { return notifier.unreadTotal() == 1; }));
    emit alice.chats().changed();
    EXPECT_EQ(totals, (QList<qint64>{0, 1})) << "an unchanged total is not published again";
}

TEST_F(NotifierTest, TapsWaitForTheOpenerAndPermissionComesFromThePlatform) {
    ClientSlot &s = slot();
    TazuClient &client = open(s);
    QList<qint64> totals;
    RtcEngine rtc;
    MpvLoader mpv;
    CallManager calls(client, rtc, mpv);
    auto platform = std::make_unique<RecordingPlatform>(totals);
    RecordingPlatform &desktop = *platform;
    Notifier notifier(client, calls, std::move(platform));

    QList<qint64> opened;
    notifier.tap(7);
    notifier.attach([&opened](qint64 chatId) { opened.append(chatId); });
    notifier.tap(8);
    notifier.detach();
    notifier.tap(9);
    notifier.attach([&opened](qint64 chatId) { opened.append(chatId); });
    EXPECT_EQ(opened, (QList<qint64>{7, 8, 9}));

    EXPECT_FALSE(runSync(notifier.enable()));
    desktop.grants = true;
    try {
        (void)runSync(notifier.enable());
        ADD_FAILURE() << "push needs a server";
    } catch (const TazuError &error) {
        EXPECT_EQ(error.message(), QStringLiteral("Нет соединения с сервером"));
    }
}

} // namespace
} // namespace tazu::test
