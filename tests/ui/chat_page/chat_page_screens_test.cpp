// Checks the committed screenshots of the conversation page (docs/screens/
// chat-page-*.png, written by this test under Xvfb when TAZU_WRITE_SCREENS
// is set): two signed-in clients, a scripted conversation with a reply, a
// spoiler, an album whose pictures are still loading and a typing peer, in
// the wide and the narrow layout, light and dark, plain layout; and the
// narrow page with the composer's emoji tab open (chat-emoji-panel-*.png).
//
// Exempt, because their colours are fixed: the white texts on avatars and
// chips, the texts in the theme's primary colour (the typing line), the
// muted colour of the header's status, and the bubbles' own text colours,
// which stand on the bubble colours rather than the page.

#include "chat_page_world.h"
#include "ui/home/home_screens.h"

#include "app/data/chat_message.h"
#include "app/data/message_content.h"
#include "app/state/e2e_model.h"
#include "app/ui/chat/chat_header.h"
#include "app/ui/chat/composer.h"
#include "app/ui/chat/emoji_panel.h"
#include "app/ui/chat/message_feed_view.h"
#include "app/ui/emoji/emoji_picker.h"
#include "app/ui/kit/animation.h"
#include "app/ui/kit/icon_button.h"
#include "app/ui/kit/segmented_button.h"
#include "app/ui/kit/theme_manager.h"
#include "e2e/e2e_engine.h"
#include "support/run_sync.h"

#include <QDateTime>
#include <QTest>
#include <QUuid>

#include <functional>

namespace tazu::test {
namespace {

constexpr QSize kWide{1000, 640};
constexpr QSize kNarrow{420, 700};

class ChatPageScreens : public ChatPageWorld, public ::testing::WithParamInterface<Mode> {
protected:
    void SetUp() override {
        ChatPageWorld::SetUp();
        Animation::setReducedMotion(true);
        alice = &ready(slot(), QStringLiteral("alice"));
        bob = &ready(slot(), QStringLiteral("boris"));
        alice->setThemeMode(GetParam() == Mode::light ? ThemeMode::light : ThemeMode::dark);
        chatId = direct(*alice, *bob);
        const MessageDto first = say(*bob, MessageContent::text(QStringLiteral("Привет! Ты уже видел фото с поездки?")));
        say(*alice, MessageContent::text(QStringLiteral("Ещё нет, пришли сюда"), first.id));
        const QString album = QUuid::createUuid().toString(QUuid::WithoutBraces);
        for (int i = 0; i < 2; ++i) {
            MediaRef ref;
            // Ids the server never stored: the pictures stay loading.
            ref.id = QStringLiteral("%1").arg(i, 32, 16, QChar(u'a'));
            ref.key = QByteArray(32, char(7 + i));
            ref.size = 1000;
            ref.mime = QStringLiteral("image/jpeg");
            ref.w = 1600;
            ref.h = 700;
            say(*bob, MessageContent(QStringLiteral("photo"), QString(), std::nullopt)
                          .withExtra("media", ref.toJson())
                          .withExtra("album", album.toStdString()));
        }
        say(*bob, MessageContent::text(QStringLiteral("А концовка — ||мы опоздали на поезд||")));
        root = &rootOf(*alice);
    }

    void TearDown() override {
        Animation::setReducedMotion(false);
        ChatPageWorld::TearDown();
    }

    MessageDto say(TazuClient &from, const MessageContent &content) {
        const QString clientId = QUuid::createUuid().toString(QUuid::WithoutBraces);
        return runSync(from.e2e().engine()->send(chatId, clientId, {}, content.toBytes()));
    }

    // Every message at a fixed time of today, so the stamps stay the same from run to run.
    void fixTimes() {
        int minute = 0;
        for (const ChatThread::Message &m : alice->chats().thread(chatId).messages) {
            m->createdAt = QDateTime(QDate::currentDate(), QTime(9, 41 + minute++ / 2)).toMSecsSinceEpoch();
        }
        ChatDto chat = *alice->chats().byId(chatId);
        if (chat.lastMessage) {
            chat.lastMessage->createdAt = QDateTime(QDate::currentDate(), QTime(9, 43)).toMSecsSinceEpoch();
        }
        alice->chats().onChat(chat);
    }

    // `before` changes the page just before the shot and gives the part of it
    // whose texts are read (rows it covers are hidden, not cut).
    void shoot(QSize size, const char *name, const std::function<QWidget *(ChatView &)> &before = {}) {
        root->app.resize(size);
        shellOf(*root).controller().home();
        QApplication::processEvents();
        openChat(*root, chatId);
        ASSERT_TRUE(spinUntil([&] { return alice->chats().thread(chatId).messages.size() == 5; }));
        fixTimes();
        // Opened again, so every row is laid out with the fixed times.
        shellOf(*root).controller().home();
        QApplication::processEvents();
        ChatView &page = openChat(*root, chatId);
        // The pointer over the empty side of the feed, so no tooltip stands in the shot.
        QTest::mouseMove(&root->app, QPoint(size.width() - 12, 150));
        // The narrow layout slides the page in.
        spinFor(400);
        page.feed().flush();
        EXPECT_EQ(page.feed().rows().size(), 4) << "the album is one row";
        bob->chats().sendTyping(chatId);
        ASSERT_TRUE(spinUntil([&] { return alice->chats().typingIn(chatId).has_value(); }));
        page.flush();
        page.feed().flush();
        spinFor(100);
        page.flush();
        ASSERT_EQ(page.header().status(), u"печатает…");
        QWidget *read = before ? before(page) : &page;
        ASSERT_NE(read, nullptr);
        const QImage now = root->app.grab().toImage();
        checkScreen(now, screenPath(name, GetParam()));
        const AppTheme &theme = ThemeManager::of(&root->app);
        expectReadable(*read, read == &page ? now : read->grab().toImage(),
                       // The hidden spoiler draws its letters transparent.
                       {0u, theme.scheme.primary, theme.colors.muted, theme.colors.textIn, theme.colors.textOut, theme.colors.timeIn,
                        theme.colors.timeOut});
    }

    TazuClient *alice = nullptr;
    TazuClient *bob = nullptr;
    qint64 chatId = 0;
    Root *root = nullptr;
};

TEST_P(ChatPageScreens, WideAndNarrow) {
    shoot(kWide, "chat-page-wide");
    shoot(kNarrow, "chat-page-narrow");
}

TEST_P(ChatPageScreens, TheComposersEmojiTab) {
    shoot(kNarrow, "chat-emoji-panel", [](ChatView &page) -> QWidget * {
        QTest::mouseClick(&page.composer()->emojiButton(), Qt::LeftButton);
        EmojiPanel *panel = nullptr;
        const bool shown = spinUntil([&] {
            page.flush();
            panel = page.findChild<EmojiPanel *>();
            return panel && panel->isVisible() && panel->picker().isReady();
        });
        EXPECT_TRUE(shown) << "the emoji tab opens with its picker";
        // The emoji font's check runs once per process; its grid paints after it.
        spinFor(200);
        page.flush();
        // The picker's own texts are read by the emoji screens; here the tabs over it.
        return shown ? page.composer()->findChild<SegmentedButton *>() : nullptr;
    });
}

INSTANTIATE_TEST_SUITE_P(Themes, ChatPageScreens, ::testing::Values(Mode::light, Mode::dark),
                         [](const ::testing::TestParamInfo<Mode> &info) {
                             return info.param == Mode::light ? "Light" : "Dark";
                         });

} // namespace
} // namespace tazu::test
