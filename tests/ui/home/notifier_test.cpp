// The notifier over signed-in clients: the unread total and title, taps, the
// permission steps, and what a new message gives in front and away.

#include "home_world.h"

#include "app/app_lifecycle.h"
#include "app/calls/call_wiring.h"
#include "app/sound/tone_player.h"
#include "app/data/qstring_print.h"
#include "app/media/mpv_loader.h"
#include "app/notify/notifier.h"
#include "app/sound/sounds.h"
#include "app/prefs.h"
#include "app/rtc/rtc_engine.h"
#include "app/state/groups_model.h"
#include "app/state/tazu_client.h"
#include "app/support/test_releases.h"
#include "app/update/update_model.h"
#include "fixtures/client_needs.h"
#include "fixtures/recording_notify_platform.h"
#include "fixtures/recording_tones.h"
#include "fixtures/recording_window.h"
#include "support/run_sync.h"
#include "util/error.h"

#include <QSet>
#include <QTest>

namespace tazu::test {
namespace {

using Played = TonePlay;

// The notifier takes ownership of the platform, while the test keeps a plain pointer to read what
// was recorded. That pointer is good only as long as the notifier lives.
std::unique_ptr<NotifyPlatform> recording(RecordingNotifyPlatform *&out) {
    auto platform = std::make_unique<RecordingNotifyPlatform>();
    out = platform.get();
    return platform;
}

// A notifier of its own around a client, with what it shows and sounds.
struct Watched {
    // Members are built in the order they are declared, not in the order of this list. The
    // recording() call fills the platform pointer while the notifier is being built, so that
    // pointer must be declared earlier, or its nullptr initialiser would wipe the value.
    explicit Watched(TazuClient &client)
        : calls(callClientOf(client), rtc, createTonePlayer(mpv)), needs(client), notifier(needs.notifier(), calls, recording(platform), window, lifecycle,
                                            [this] { return std::make_unique<RecordingTones>(played); }) {
        QObject::connect(&notifier, &Notifier::ran, [this] { ++runs; });
    }

    // Waits until a run that began after `mark` ended.
    [[nodiscard]] bool ranSince(int mark) {
        // The mark has to be read before the action that causes the run. Taken later, it could
        // already include that run, and the wait would then hang on for another.
        return spinUntil([&] { return runs > mark; });
    }
    [[nodiscard]] QList<double> volumes() const {
        QList<double> out;
        for (const Played &p : played) {
            out << p.volume;
        }
        return out;
    }
    // Leaves the totals and the run count alone, so marks stay valid and the history of totals can
    // still be compared as a whole.
    void clear() {
        platform->shown.clear();
        platform->cancelled.clear();
        played.clear();
    }

    QList<Played> played;
    RecordingNotifyPlatform *platform = nullptr;
    RtcEngine rtc;
    MpvLoader mpv;
    CallManager calls;
    ClientNeeds needs;
    RecordingWindow window;
    AppLifecycle lifecycle;
    // Declared after everything it is given, so it is destroyed before the calls, window and
    // lifecycle it uses.
    Notifier notifier;
    int runs = 0;
};

class NotifierTest : public HomeWorld {
protected:
    // Posts and waits until the notifier's run of the message ended.
    [[nodiscard]] bool postAndWait(Watched &w, TazuClient &from, qint64 chatId, const QString &text) {
        // Read before posting, as the run may end before the wait begins.
        const int mark = w.runs;
        (void)post(from, chatId, text);
        return w.ranSince(mark);
    }
};

TEST_F(NotifierTest, PublishesTheFirstTotalAndThenOnlyChanges) {
    TazuClient &alice = ready(slot(), QStringLiteral("alice"));
    TazuClient &bob = ready(slot(), QStringLiteral("bobby"));
    const qint64 chat = direct(bob, alice);
    Watched w(alice);
    // Published while the notifier is being built: this test never calls start().
    EXPECT_EQ(w.platform->totals, QList<qint64>{0}) << "the first total always";
    EXPECT_EQ(w.notifier.permission(), NotifyPermission::denied);

    (void)post(bob, chat, QStringLiteral("привет"));
    // The message reaches alice through the server, so the total has to be waited for.
    ASSERT_TRUE(spinUntil([&] { return w.notifier.unreadTotal() == 1; }));
    // Emitted by hand with nothing changed, to make the notifier count again and arrive at the
    // same 1.
    emit alice.chats().changed();
    EXPECT_EQ(w.platform->totals, (QList<qint64>{0, 1})) << "an unchanged total is not published again";
}

// A tap without an opener is kept until the next attach: 7 waits for the first one and 9 for the
// second, while 8 goes straight through. Tap 0 opens nothing but still brings the window, which
// makes four shows for four taps.
TEST_F(NotifierTest, TapsBringTheWindowAndWaitForTheOpener) {
    ClientSlot &s = slot();
    TazuClient &client = open(s);
    Watched w(client);

    QList<qint64> opened;
    w.notifier.tap(7);
    w.notifier.attach([&opened](qint64 chatId) { opened.append(chatId); });
    w.notifier.tap(8);
    w.notifier.detach();
    w.notifier.tap(9);
    w.notifier.attach([&opened](qint64 chatId) { opened.append(chatId); });
    w.notifier.tap(0);
    EXPECT_EQ(opened, (QList<qint64>{7, 8, 9})) << "the version notice opens no chat";
    EXPECT_EQ(w.window.shows, 4);

    // The platform refuses the permission at first, and enable() reports that as false instead of
    // throwing.
    EXPECT_FALSE(runSync(w.notifier.enable()));
    w.platform->grants = true;
    try {
        (void)runSync(w.notifier.enable());
        // Reached only if enable() returns. Without it the test would pass when nothing is thrown.
        ADD_FAILURE() << "push needs a server";
    } catch (const TazuError &error) {
        EXPECT_EQ(error.message(), QStringLiteral("Нет соединения с сервером"));
    }
}

// In front, a message gives at most a tone at 0.6, and only for another chat that is not muted,
// with sound on. Away, it gives a notification and no tone, unless messages are off or the chat is
// muted. A mention gets through the mute, and with previews off the text is replaced by a general
// phrase.
TEST_F(NotifierTest, ANewMessageFollowsTheWindowTheChatAndTheSwitches) {
    TazuClient &alice = ready(slot(), QStringLiteral("alice"));
    TazuClient &bob = ready(slot(), QStringLiteral("bobby"));
    const qint64 chat = direct(bob, alice);
    const qint64 group = runSync(bob.groups().create(QStringLiteral("Дача"), {alice.me()->user}));
    // Alice has to know the group before its messages arrive, since the expected title is the
    // group's name.
    ASSERT_TRUE(spinUntil([&] { return alice.chats().byId(group).has_value(); }));
    const QString bobName = bob.me()->user.displayName;
    Watched w(alice);
    runSync(w.notifier.start());
    Prefs &prefs = alice.prefs();

    // A group's body names its sender ("%1"); its title is the group's.
    const struct Row {
        const char *what;
        bool group;
        bool front;
        bool open;
        bool muted;
        bool sound;
        bool preview;
        bool messages;
        const char *text;
        // Expected volume of each tone played, in order. An empty list means silence.
        QList<double> volumes;
        const char *body; // nullptr: no notification
    } rows[] = {
        {"front, another chat", false, true, false, false, true, true, true, "раз", {0.6}, nullptr},
        {"front, this chat", false, true, true, false, true, true, true, "два", {}, nullptr},
        {"front, sound off", false, true, false, false, false, true, true, "три", {}, nullptr},
        {"away", false, false, false, false, true, true, true, "четыре", {}, "четыре"},
        {"away, previews off", false, false, false, false, true, false, true, "пять", {}, "Новое сообщение"},
        {"away, messages off", false, false, false, false, true, true, false, "шесть", {}, nullptr},
        {"away, mentioned", false, false, false, false, true, true, true, "@alice семь", {},
         "Вас упомянули: @alice семь"},
        {"away, mentioned, previews off", false, false, false, false, true, false, true, "@alice восемь", {},
         "Вас упомянули"},
        {"group, front, another chat", true, true, false, false, true, true, true, "1", {0.6}, nullptr},
        {"group, front, this chat", true, true, true, false, true, true, true, "2", {}, nullptr},
        {"group, away", true, false, false, false, true, true, true, "3", {}, "%1: 3"},
        {"group, away, previews off", true, false, false, false, true, false, true, "4", {}, "%1: Новое сообщение"},
        {"group, away, messages off", true, false, false, false, true, true, false, "5", {}, nullptr},
        {"group, away, mentioned", true, false, false, false, true, true, true, "@alice 6", {},
         "%1: Вас упомянули: @alice 6"},
        {"away, muted", false, false, false, true, true, true, true, "девять", {}, nullptr},
        {"away, muted, mentioned", false, false, false, true, true, true, true, "@alice десять", {},
         "Вас упомянули: @alice десять"},
        {"front, muted", false, true, false, true, true, true, true, "одиннадцать", {}, nullptr},
        {"group, away, muted", true, false, false, true, true, true, true, "7", {}, nullptr},
        {"group, front, muted", true, true, false, true, true, true, true, "8", {}, nullptr},
        {"group, away, muted, mentioned", true, false, false, true, true, true, true, "@alice 9", {},
         "%1: Вас упомянули: @alice 9"},
        {"group, away, muted, mentioned, previews off", true, false, false, true, true, false, true, "@alice 10", {},
         "%1: Вас упомянули"},
    };
    // Muting is never undone here, so the muted rows of a chat must come after all its other rows.
    // The set keeps the mute to one call per chat.
    QSet<qint64> muted;
    for (const Row &row : rows) {
        const qint64 id = row.group ? group : chat;
        if (row.muted && !muted.contains(id)) {
            runSync(alice.chats().mute(id, std::nullopt));
            muted.insert(id);
        }
        w.lifecycle.setState(row.front ? Qt::ApplicationActive : Qt::ApplicationInactive);
        // The chat on screen is set apart from the window state, so a row can have the window in
        // front with a different chat, or none, open.
        alice.chats().setVisibleChatId(row.open ? std::optional<qint64>(id) : std::nullopt);
        prefs.setNotifySound(row.sound);
        prefs.setNotifyPreview(row.preview);
        prefs.setNotifyMessages(row.messages);
        // Cleared after the setup, so that only what the message itself causes is compared.
        w.clear();
        // Waiting for the finished run gives meaning to the rows that expect nothing. Checking
        // earlier would pass before the notifier had decided.
        ASSERT_TRUE(postAndWait(w, bob, id, QString::fromUtf8(row.text))) << row.what;
        EXPECT_EQ(w.volumes(), row.volumes) << row.what;
        const QString title = row.group ? QStringLiteral("Дача") : bobName;
        // A null body gives an empty string here, which the next line then ignores. In group rows
        // the marker becomes bob's name, so "%1: 3" reads as his name, a colon and 3.
        const QString body = row.group ? QString::fromUtf8(row.body).arg(bobName) : QString::fromUtf8(row.body);
        const QList<Shown> expected = row.body ? QList<Shown>{{title, body, id, false}} : QList<Shown>{};
        EXPECT_EQ(w.platform->shown, expected) << row.what;
    }
}

TEST_F(NotifierTest, OpeningTheChatOrSigningOutTakesItsNotificationAway) {
    TazuClient &alice = ready(slot(), QStringLiteral("alice"));
    TazuClient &bob = ready(slot(), QStringLiteral("bobby"));
    const qint64 chat = direct(bob, alice);
    Watched w(alice);
    runSync(w.notifier.start());
    // Going through active first makes the next line a real change to away, whatever the state was
    // before.
    w.lifecycle.setState(Qt::ApplicationActive);
    w.lifecycle.setState(Qt::ApplicationInactive);

    ASSERT_TRUE(postAndWait(w, bob, chat, QStringLiteral("первое")));
    ASSERT_TRUE(postAndWait(w, bob, chat, QStringLiteral("второе")));
    // The recorder keeps both calls, though they carry one id. The size is asserted first because
    // the next lines index the list.
    ASSERT_EQ(w.platform->shown.size(), 2);
    EXPECT_EQ(w.platform->shown[1].body, QStringLiteral("второе")) << "the newer text under the same id";
    EXPECT_EQ(w.platform->shown[1].id, chat);

    const int mark = w.runs;
    w.notifier.chatOpened(chat);
    // The second call finds nothing left to take away, so a single cancel is expected.
    w.notifier.chatOpened(chat);
    ASSERT_TRUE(w.ranSince(mark));
    EXPECT_EQ(w.platform->cancelled, QList<qint64>{chat}) << "once, for the shown one";

    // Shows a notification again, so that signing out has one to cancel. That brings the cancelled
    // list to two.
    ASSERT_TRUE(postAndWait(w, bob, chat, QStringLiteral("третье")));
    runSync(alice.logout());
    ASSERT_TRUE(spinUntil([&] { return w.platform->cancelled.size() == 2; }));
    EXPECT_EQ(w.platform->cancelled.last(), chat);
    EXPECT_EQ(w.platform->totals.last(), 0);
}

// The phone is a second client of the same account. The read mark made there reaches alice's
// client through the server, and her notifier cancels without chatOpened() being called.
TEST_F(NotifierTest, ReadingTheChatOnAnotherDeviceTakesItsNotificationAway) {
    TazuClient &alice = ready(slot(), QStringLiteral("alice"));
    TazuClient &bob = ready(slot(), QStringLiteral("bobby"));
    const qint64 chat = direct(bob, alice);
    TazuClient &phone = newDevice(slot(), QStringLiteral("alice"));
    Watched w(alice);
    runSync(w.notifier.start());
    w.lifecycle.setState(Qt::ApplicationActive);
    w.lifecycle.setState(Qt::ApplicationInactive);

    ASSERT_TRUE(postAndWait(w, bob, chat, QStringLiteral("прочти на телефоне")));
    ASSERT_EQ(w.platform->shown.size(), 1);
    // The phone must have received the message as unread first, or there would be nothing for it
    // to mark as read.
    ASSERT_TRUE(spinUntil([&] {
        const std::optional<ChatDto> there = phone.chats().byId(chat);
        return there && there->unread == 1;
    }));
    runSync(phone.chats().markRead(chat));
    ASSERT_TRUE(spinUntil([&] { return !w.platform->cancelled.isEmpty(); }));
    EXPECT_EQ(w.platform->cancelled, QList<qint64>{chat});
    EXPECT_EQ(w.platform->totals.last(), 0) << "the title drops the count";
}

// The chat is muted and messages are off, so any tone heard must come from an alarm rule. The line
// without a keyword checks this by staying silent.
TEST_F(NotifierTest, AKeywordAlarmSoundsWhateverTheChatAndTheSwitches) {
    TazuClient &alice = ready(slot(), QStringLiteral("alice"));
    TazuClient &bob = ready(slot(), QStringLiteral("bobby"));
    const qint64 chat = direct(bob, alice);
    Watched w(alice);
    runSync(w.notifier.start());
    runSync(alice.chats().mute(chat, std::nullopt));
    alice.prefs().setNotifyMessages(false);
    const QString server = alice.server();
    const qint64 bobId = bob.me()->user.id;
    // The first rule writes the server with a trailing slash and names no sound: it must still
    // match, and plays the siren. The second names a file that is not there and falls back to the
    // ding. Both keywords are found whatever their case, so "пожар" matches "ПОЖАР".
    alice.prefs().setAlarmRules(QStringLiteral(R"([{"server":"%1/","userId":%2,"keyword":"пожар"},)"
                                               R"({"server":"%1","userId":%2,"keyword":"вода","sound":"file:gone|audio/ogg|x"}])")
                                    .arg(server)
                                    .arg(bobId));

    const struct {
        const char *text;
        // Points at the built-in sound expected, and nullptr stands for no tone at all.
        const QByteArray *sound;
    } cases[] = {
        {"У нас ПОЖАР", &Sounds::builtIn(QStringLiteral("siren"))},
        {"тишина", nullptr},
        {"Вода кончилась", &Sounds::builtIn(QStringLiteral("ding"))},
    };
    for (const auto &c : cases) {
        w.clear();
        ASSERT_TRUE(postAndWait(w, bob, chat, QString::fromUtf8(c.text))) << c.text;
        if (c.sound) {
            ASSERT_EQ(w.played.size(), 1) << c.text;
            // Full volume, unlike the 0.6 of an ordinary message tone.
            EXPECT_EQ(w.played[0].volume, 1.0);
            // Compared inside EXPECT_TRUE so that a failure names the message instead of printing
            // the sound's bytes.
            EXPECT_TRUE(w.played[0].bytes == *c.sound) << c.text;
        } else {
            EXPECT_TRUE(w.played.isEmpty()) << c.text;
        }
        EXPECT_TRUE(w.platform->shown.isEmpty());
    }
}

TEST_F(NotifierTest, ANewVersionIsAnnouncedOnceAndOnlyAway) {
    TazuClient &alice = ready(slot(), QStringLiteral("alice"));
    Watched w(alice);
    runSync(w.notifier.start());
    w.lifecycle.setState(Qt::ApplicationActive);
    w.lifecycle.setState(Qt::ApplicationInactive);

    // Of the two versions published, the second is the one announced: the title and the stored
    // preference both say 0.40.2.
    publishSigned(http(), "0.41.0", "0.40.2");
    runSync(alice.updates().check(false));
    ASSERT_TRUE(spinUntil([&] { return !w.platform->shown.isEmpty(); }));
    const QList<Shown> version{{QStringLiteral("Вышла версия Tazu 0.40.2"), QStringLiteral("Тёмные папки"), 999999999,
                                false}};
    EXPECT_EQ(w.platform->shown, version);
    // The announced version is kept in the preferences, and the next check of the same version
    // must stay quiet.
    EXPECT_EQ(alice.prefs().updateNotified(), QStringLiteral("0.40.2"));
    runSync(alice.updates().check(false));
    // Nothing signals that no notification came, so a fixed wait gives a wrong second one time to
    // appear.
    QTest::qWait(200);
    EXPECT_EQ(w.platform->shown.size(), 1) << "the same version again";

    // In front it counts as announced by the banner.
    w.lifecycle.setState(Qt::ApplicationActive);
    publishSigned(http(), "0.42.0", "0.40.3");
    runSync(alice.updates().check(false));
    // The stored version is the only sign that the notifier has dealt with 0.40.3, as no
    // notification is shown in front. The count is read after that, so it cannot pass too early.
    ASSERT_TRUE(spinUntil([&] { return alice.prefs().updateNotified() == QStringLiteral("0.40.3"); }));
    EXPECT_EQ(w.platform->shown.size(), 1);

    // Compared as a difference, so the test does not depend on how often the window was shown
    // before.
    const int shows = w.window.shows;
    w.notifier.tap(0);
    EXPECT_EQ(w.window.shows, shows + 1);
}

} // namespace
} // namespace tazu::test
