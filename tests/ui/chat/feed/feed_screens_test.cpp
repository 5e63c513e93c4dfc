// Checks the committed screenshots of the message feed (docs/screens/
// chat-feed-*.png, written by this test under Xvfb when TAZU_WRITE_SCREENS
// is set): a group with runs, day chips, avatars, a reply and an anchored
// tinted row, in both layouts and themes, and the end-to-end notice of an
// empty chat. No text is cut. The chips' white texts, the author colours
// and the tint are fixed colours, so no contrast is checked here.

#include "feed_world.h"

#include "app/data/fmt.h"
#include "app/look/appearance.h"
#include "app/state/users_model.h"
#include "app/ui/kit/animation.h"
#include "app/ui/kit/theme_manager.h"
#include "ui/support/backdrop.h"
#include "ui/support/screen_checks.h"

#include <QApplication>

#include <gtest/gtest.h>

namespace tazu::test {
namespace {

// Builds a feed from fixed data, once for each Shot, and compares the grabbed window with that
// shot's picture. The fixture's constructor pins the motion setting, clock, theme mode and known
// users, and its destructor puts the two static settings back. The test sets the chat style, fills
// the history, and then creates the feed over the shared providers. The same window is used twice,
// first for the picture and then for the list of drawn texts and their clips.
constexpr qint64 kGroup = 9;
constexpr qint64 kDirect = 10;

// Built in local time, so at(14, 12, 0) is noon on 14 December wherever the test runs, though not
// the same instant everywhere.
qint64 at(int day, int hour, int minute) {
    return QDateTime(QDate(2026, 12, day), QTime(hour, minute)).toMSecsSinceEpoch();
}

UserPublic person(qint64 id, const char *username, const char *name) {
    UserPublic user;
    user.id = id;
    user.username = QString::fromLatin1(username);
    user.displayName = QString::fromUtf8(name);
    return user;
}

struct Shot {
    const char *name;
    bool dark;
    bool lines;
    bool empty;
};

void PrintTo(const Shot &shot, std::ostream *out) {
    *out << shot.name;
}

class FeedScreens : public ::testing::TestWithParam<Shot> {
protected:
    // The coroutine answers nullopt, so it names neither dark nor light; the mode comes from the
    // parameter through setMode.
    FeedScreens() : theme([]() -> QCoro::Task<std::optional<bool>> { co_return std::nullopt; }) {
        Animation::setReducedMotion(true);
        // Noon on the 14th puts the history's messages of the 13th on the day before and those of
        // the 14th on the current day.
        Fmt::setClock([] { return at(14, 12, 0); });
        theme.setMode(GetParam().dark ? ThemeMode::dark : ThemeMode::light);
        offline.client.users().putAll({person(2, "boris_k", "Борис"), person(3, "vera_m", "Вера Миронова"),
                                       person(4, "gleb_p", "Глеб")});
    }
    ~FeedScreens() override {
        // Both settings are made through static calls, so they would outlast the fixture and reach
        // later tests of the same process.
        Fmt::setClock({});
        Animation::setReducedMotion(false);
    }

    ChatThread::Message message(qint64 id, qint64 sender, qint64 time, const QString &text,
                                std::optional<qint64> reply = std::nullopt, const char *kind = "text") {
        return std::make_shared<ChatMessage>(kGroup, QString(), time, id, sender,
                                             MessageContent(QString::fromLatin1(kind), text, reply));
    }

    void group() {
        ChatDto chat;
        chat.id = kGroup;
        chat.kind = QStringLiteral("group");
        chat.myRole = QStringLiteral("member");
        chat.peerLastReadId = 9;
        // Messages 1 and 2 share a sender and lie a minute apart, 5 and 6 fall on different days,
        // 7 replies to the message just above it, and 9 replies back across the day change to 2.
        offline.chat(chat, {
            message(1, 2, at(13, 10, 0), "Всем привет! Кто идёт в субботу на концерт?"),
            message(2, 2, at(13, 10, 1), "Билеты ещё есть"),
            message(3, 3, at(13, 10, 5), "Я иду, и сестру возьму"),
            message(4, 0, at(13, 10, 6), "Вера добавила Глеба", std::nullopt, "system"),
            message(5, 0, at(13, 10, 10), "Я тоже, возьму два билета"),
            message(6, 4, at(14, 9, 0), "Во сколько начало?"),
            message(7, 3, at(14, 9, 2), "В семь, сбор у входа в половине", 6),
            message(8, 2, at(14, 9, 3), "Отлично, до встречи"),
            message(9, 0, at(14, 9, 5), "Билеты взял, всем по одному", 2),
        });
    }

    // The empty list still goes through OfflineClient::chat, which marks the thread loaded with
    // nothing more to fetch, so the feed sees a finished, empty history.
    void empty() {
        ChatDto chat;
        chat.id = kDirect;
        chat.kind = QStringLiteral("direct");
        chat.peer = person(2, "boris_k", "Борис");
        offline.chat(chat, {});
    }

    [[nodiscard]] QString path() const {
        return QStringLiteral(TAZU_SOURCE_DIR "/docs/screens/chat-feed-%1.png").arg(QString::fromLatin1(GetParam().name));
    }

    ThemeManager theme;
    OfflineClient offline;
    RecordingDelegate delegate;
};

TEST_P(FeedScreens, TheCommittedPictureIsWhatTheFeedDrawsNow) {
    ChatStyle style;
    style.layout = GetParam().lines ? ChatLayout::lines : ChatLayout::bubbles;
    offline.providers.appearance().setChatStyle(style);
    GetParam().empty ? empty() : group();

    Backdrop root;
    theme.attach(root);
    root.resize(480, 720);
    // The root owns the feed and is local to the test, so both are gone before the fixture's
    // providers and delegate that the feed was given.
    auto *feed = new MessageFeedView(offline.providers, delegate, GetParam().empty ? kDirect : kGroup, &root);
    feed->setGeometry(root.rect());
    root.show();
    QApplication::processEvents();
    if (!GetParam().empty && !GetParam().lines) {
        // "#2" is the row key of message 2, the one that message 9 quotes. Only group-light and
        // group-dark get here.
        feed->anchorOn(QStringLiteral("#2"), 2);
    }
    QApplication::processEvents();

    const QImage now = root.grab().toImage();
    checkScreen(now, path());
    const QList<DrawnText> texts = recordTexts(root);
    // The loop below would pass on an empty list, so a minimum number of texts is demanded first.
    ASSERT_GT(texts.size(), GetParam().empty ? 1 : 15);
    for (const DrawnText &t : texts) {
        // Half a pixel is allowed on each side: with a clip starting at 10, a box starting at 9.6
        // passes and one at 9.4 fails.
        EXPECT_TRUE(t.clip.adjusted(-0.5, -0.5, 0.5, 0.5).contains(t.box)) << "cut: " << t.text.toStdString();
    }
}

INSTANTIATE_TEST_SUITE_P(Shots, FeedScreens,
                         ::testing::Values(Shot{"group-light", false, false, false}, Shot{"group-dark", true, false, false},
                                           Shot{"lines-light", false, true, false}, Shot{"lines-dark", true, true, false},
                                           Shot{"empty-light", false, false, true}),
                         [](const auto &info) {
                             // GoogleTest takes no dashes in parameter names, so "group-light"
                             // becomes "grouplight".
                             QString name = QString::fromLatin1(info.param.name);
                             return name.remove(u'-').toStdString();
                         });

} // namespace
} // namespace tazu::test
