// Checks the committed screenshots of row motion (docs/screens/
// chat-swipe-armed-*.png and chat-vanish-*.png, written by this test under
// Xvfb when TAZU_WRITE_SCREENS is set): a row held 70 px to the left with its
// reply indicator, and a deleted row halfway through breaking up, in both
// themes. The indicator's black ring at 28 % and white icon, its 20 px icon
// and 6 px padding, are fixed sizes and colours, so no contrast is checked.

#include "feed_world.h"

#include "app/data/fmt.h"
#include "app/look/appearance.h"
#include "app/state/users_model.h"
#include "app/ui/kit/theme_manager.h"
#include "ui/support/screen_checks.h"

#include <QApplication>
#include <QPainter>

#include <gtest/gtest.h>

namespace tazu::test {
namespace {

constexpr qint64 kChat = 12;

struct Shot {
    const char *name;
    bool dark;
    bool vanish;
};

void PrintTo(const Shot &shot, std::ostream *out) {
    *out << shot.name;
}

class MotionScreens : public ::testing::TestWithParam<Shot> {
protected:
    MotionScreens() : theme([]() -> QCoro::Task<std::optional<bool>> { co_return std::nullopt; }) {
        Fmt::setClock([] { return QDateTime(QDate(2026, 12, 14), QTime(12, 0)).toMSecsSinceEpoch(); });
        // The theme lands at once; the rows' own motion stays on.
        Animation::setReducedMotion(true);
        theme.setMode(GetParam().dark ? ThemeMode::dark : ThemeMode::light);
        Animation::setReducedMotion(false);
        offline.providers.appearance().setChatStyle(ChatStyle());
        UserPublic anna;
        anna.id = 2;
        anna.username = QStringLiteral("anna_s");
        anna.displayName = QStringLiteral("Анна");
        offline.client.users().putAll({anna});
        ChatDto chat;
        chat.id = kChat;
        chat.kind = QStringLiteral("group");
        const qint64 start = QDateTime(QDate(2026, 12, 14), QTime(9, 0)).toMSecsSinceEpoch();
        const char *texts[] = {"Доброе утро! Кто сегодня на созвоне?", "Я буду, только минут на десять позже",
                               "Тогда начнём в половине, без спешки", "Договорились, пришлю повестку заранее"};
        QList<ChatThread::Message> messages;
        for (int i = 0; i < 4; ++i) {
            messages.append(std::make_shared<ChatMessage>(kChat, QString(), start + i * 60'000, i + 1, i % 2 ? 0 : 2,
                                                          MessageContent::text(QString::fromUtf8(texts[i]))));
        }
        offline.chat(chat, messages);
    }

    ~MotionScreens() override { Fmt::setClock({}); }

    [[nodiscard]] QString path() const {
        return QStringLiteral(TAZU_SOURCE_DIR "/docs/screens/chat-%1.png").arg(QString::fromLatin1(GetParam().name));
    }

    ThemeManager theme;
    OfflineClient offline;
    RecordingDelegate delegate;
};

TEST_P(MotionScreens, TheCommittedPictureIsWhatTheFeedDrawsNow) {
    Backdrop root;
    theme.attach(root);
    root.resize(480, 360);
    auto *feed = new MessageFeedView(offline.providers, delegate, kChat, &root);
    feed->setGeometry(root.rect());
    root.show();
    QApplication::processEvents();
    const QString key = QStringLiteral("#3");
    const QImage rest = root.grab().toImage();
    RowMotion *motion = feed->rowMotion(key);
    ASSERT_NE(motion, nullptr);
    if (GetParam().vanish) {
        offline.client.chats().onDelete(kChat, 3);
        feed->flush();
        // Painted, then captured at the next turn.
        for (int turn = 0; turn < 10 && !(motion->vanish && motion->vanish->captured()); ++turn) {
            QApplication::processEvents();
        }
        ASSERT_TRUE(motion->vanish && motion->vanish->captured());
        stepTo(motion->vanish->animation(), MessageVanish::kDuration / 2);
    } else {
        // Offline nothing may be sent, so the row gets its swipe here, as a
        // chat where the user may post gives it.
        motion->swipe = std::make_unique<SwipeToReply>([] {}, [feed] { feed->viewport()->update(); });
        motion->swipe->start();
        motion->swipe->update(-70);
        // The live avatar follows the row at the next layout, as a frame gives it.
        feed->setInsets(0, 0);
    }
    QApplication::processEvents();
    const QImage now = root.grab().toImage();
    checkScreen(now, path());
    const QRect row = feed->rowBox(key)->toRect();
    EXPECT_GT(differingPixels(rest.copy(row), now.copy(row)), row.width() * row.height() / 50);
    if (!GetParam().vanish) {
        // The indicator: a shade 14 px from the right edge, a white icon inside.
        const QPoint centre(row.right() - 14 - 16, row.center().y());
        const QRect ring(centre + QPoint(-14, -2), QSize(3, 4));
        EXPECT_GT(qGray(dominant(rest, ring)), qGray(dominant(now, ring)));
        int white = 0;
        for (int y = -8; y <= 8; ++y) {
            for (int x = -8; x <= 8; ++x) {
                white += qGray(now.pixel(centre + QPoint(x, y))) > 240 ? 1 : 0;
            }
        }
        EXPECT_GT(white, 10);
    }
}

INSTANTIATE_TEST_SUITE_P(Shots, MotionScreens,
                         ::testing::Values(Shot{"swipe-armed-light", false, false}, Shot{"swipe-armed-dark", true, false},
                                           Shot{"vanish-light", false, true}, Shot{"vanish-dark", true, true}),
                         [](const auto &info) {
                             QString name = QString::fromLatin1(info.param.name);
                             return name.remove(u'-').toStdString();
                         });

} // namespace
} // namespace tazu::test
