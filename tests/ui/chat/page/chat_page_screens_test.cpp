// Checks the committed screenshots of the conversation page (docs/screens/
// chat-page-*.png, written by this test under Xvfb when TAZU_WRITE_SCREENS
// is set): two signed-in clients, a scripted conversation with a reply, a
// spoiler, an album whose pictures are still loading and a typing peer, in
// the wide and the narrow layout, light and dark, plain and glass; and the
// suggestion list of mentions open in a group; and the narrow page with the
// composer's emoji tab open (chat-emoji-panel-*.png). The glass layout also
// lays every row between the header and the composer.
//
// Exempt, because their colours are fixed: the white texts on avatars and
// chips, the texts in the theme's primary colour (the typing line), the
// muted colour of the header's status, and the bubbles' own text colours,
// which stand on the bubble colours rather than the page.

#include "chat_page_world.h"
#include "ui/home/home_screens.h"

#include "app/data/chat_message.h"
#include "app/data/message_content.h"
#include "app/look/appearance.h"
#include "app/state/e2e_model.h"
#include "app/ui/chat/composer/composer.h"
#include "app/ui/chat/composer/emoji_panel.h"
#include "app/ui/chat/composer/mention_suggestions.h"
#include "app/ui/chat/feed/message_feed_view.h"
#include "app/ui/chat/page/chat_header.h"
#include "app/ui/kit/animation.h"
#include "app/ui/kit/icon_button.h"
#include "app/ui/kit/segmented_button.h"
#include "app/ui/kit/theme_manager.h"
#include "app/ui/widgets/emoji/emoji_picker.h"
#include "e2e/e2e_engine.h"
#include "support/run_sync.h"

#include <QDateTime>
#include <QTest>
#include <QWheelEvent>
#include <QUuid>

#include <functional>

namespace tazu::test {
namespace {

constexpr QSize kWide{1000, 640};
constexpr QSize kNarrow{420, 700};
constexpr int kEmojiCheckWait = 45000;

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

    // Opens the chat at that size with the conversation settled and the peer typing.
    ChatView &settle(QSize size) {
        root->app.resize(size);
        shellOf(*root).controller().home();
        QApplication::processEvents();
        openChat(*root, chatId);
        EXPECT_TRUE(spinUntil([&] { return alice->chats().thread(chatId).messages.size() == 5; }));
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
        EXPECT_TRUE(spinUntil([&] { return alice->chats().typingIn(chatId).has_value(); }));
        page.flush();
        page.feed().flush();
        spinFor(100);
        page.flush();
        EXPECT_EQ(page.header().status(), u"печатает…");
        return page;
    }

    // `before` changes the page just before the shot and gives the part of it
    // whose texts are read (rows it covers are hidden, not cut).
    void shoot(QSize size, const char *name, const std::function<QWidget *(ChatView &)> &before = {}) {
        ChatView &page = settle(size);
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

TEST_P(ChatPageScreens, WideAndNarrowGlass) {
    root->providers.appearance().setGlassPanels(true);
    shoot(kWide, "chat-page-glass-wide");
    shoot(kNarrow, "chat-page-glass-narrow");
}

// Every row of the feed between the header and the bottom area, in both
// layouts, with a reply banner and without, by the measured heights.
TEST_P(ChatPageScreens, GlassKeepsEveryRowBetweenTheBars) {
    if (GetParam() == Mode::dark) {
        GTEST_SKIP() << "the geometry is the same in both themes";
    }
    root->providers.appearance().setGlassPanels(true);
    for (const QSize size : {kWide, kNarrow}) {
        for (const bool banner : {false, true}) {
            SCOPED_TRACE(QStringLiteral("%1 wide, banner %2").arg(size.width()).arg(banner).toStdString());
            ChatView &page = settle(size);
            ASSERT_TRUE(page.glass());
            if (banner) {
                page.composing().startReply(alice->chats().thread(chatId).messages.first());
            }
            spinFor(50);
            page.flush();
            spinFor(50);
            page.feed().flush();
            EXPECT_EQ(page.panelHeight(), page.composer()->height());
            EXPECT_EQ(page.composer()->geometry().bottom(), page.height() - 1) << "pinned to the bottom";
            EXPECT_EQ(page.feed().height(), page.height()) << "the body runs behind the bars";
            const QList<FeedRow> rows = page.feed().rows();
            ASSERT_FALSE(rows.isEmpty());
            const std::optional<QRectF> newest = page.feed().rowBox(rows.last().key);
            ASSERT_TRUE(newest) << "on screen";
            EXPECT_LE(newest->bottom(), page.height() - page.panelHeight()) << "the newest above the composer";
            // Scrolled up as far as it goes, the oldest stands below the header.
            QWidget *viewport = page.feed().viewport();
            for (int i = 0; i < 10; ++i) {
                QWheelEvent wheel(QPointF(viewport->rect().center()), viewport->mapToGlobal(QPointF(viewport->rect().center())),
                                  QPoint(0, 600), QPoint(0, 600), Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
                QApplication::sendEvent(viewport, &wheel);
            }
            spinFor(300);
            page.feed().flush();
            const std::optional<QRectF> oldest = page.feed().rowBox(rows.first().key);
            ASSERT_TRUE(oldest) << "on screen";
            EXPECT_GE(oldest->top(), page.header().height()) << "the oldest below the header";
            // A layout pass with the same heights derives nothing more. No
            // turn of the event loop runs meanwhile, so the live client's
            // own changes cannot schedule one.
            page.flush();
            QCoreApplication::sendPostedEvents(&page, QEvent::MetaCall);
            page.flush();
            QEvent layout(QEvent::LayoutRequest);
            QApplication::sendEvent(&page, &layout);
            QCoreApplication::sendPostedEvents(&page, QEvent::MetaCall);
            EXPECT_FALSE(page.derivePending());
        }
    }
}

// The suggestion list open in a group where alice and boris are members.
TEST_P(ChatPageScreens, Mentions) {
    if (GetParam() == Mode::dark) {
        GTEST_SKIP() << "one shot, in the light theme";
    }
    ChatDto group;
    group.id = 920'001;
    group.kind = QStringLiteral("group");
    group.title = QStringLiteral("Поездка");
    group.memberIds = {idOf(*alice), idOf(*bob)};
    group.myRole = QStringLiteral("member");
    alice->chats().onChat(group);
    root->app.resize(kNarrow);
    root->app.activateWindow();
    ChatView &page = openChat(*root, group.id);
    // The pointer over the empty feed, so no button shows hovered.
    QTest::mouseMove(&root->app, QPoint(kNarrow.width() - 12, 150));
    spinFor(400);
    ComposerField &field = fieldOf(page);
    field.setFocus();
    typeText(field, QStringLiteral("Смотри, @b"));
    page.flush();
    spinFor(50);
    ASSERT_EQ(page.composer()->mentions().users().size(), 1);
    const QImage now = root->app.grab().toImage();
    checkScreen(now, screenPath("chat-mentions", GetParam()));
    const AppTheme &theme = ThemeManager::of(&root->app);
    expectReadable(page, now, {theme.scheme.primary, theme.colors.muted, theme.colors.link});
}

TEST_P(ChatPageScreens, TheComposersEmojiTab) {
    shoot(kNarrow, "chat-emoji-panel", [](ChatView &page) -> QWidget * {
        QTest::mouseClick(&page.composer()->emojiButton(), Qt::LeftButton);
        EmojiPanel *panel = nullptr;
        // The picker is ready once the process's emoji font check ends: seconds
        // under the sanitizer, more on a loaded machine.
        const bool shown = spinUntil(
            [&] {
                page.flush();
                panel = page.findChild<EmojiPanel *>();
                return panel && panel->isVisible() && panel->picker().isReady();
            },
            kEmojiCheckWait);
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
