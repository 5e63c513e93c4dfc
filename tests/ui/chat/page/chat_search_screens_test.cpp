// Checks the committed screenshots of the chat search and the clean-up
// dialogs (docs/screens/chat-search-*.png, clear-*.png, written by this test
// under Xvfb when TAZU_WRITE_SCREENS is set), light and dark: the search
// while a page is still loading, its results for a query, the question
// before a clean-up and the finished clean-up.
//
// Exempt from the contrast check, as the kit fixes them: the muted line of
// an empty list and the text buttons in the theme's primary colour.

#include "chat_page_world.h"
#include "ui/home/home_screens.h"

#include "app/data/chat_message.h"
#include "app/data/message_content.h"
#include "app/net/api.h"
#include "app/state/e2e_model.h"
#include "app/ui/chat/owner/owner_commands.h"
#include "app/ui/chat/search/chat_search.h"
#include "app/ui/chat/search/chat_search_list.h"
#include "app/ui/kit/animation.h"
#include "app/ui/kit/button.h"
#include "app/ui/kit/dialog.h"
#include "app/ui/kit/search_field.h"
#include "app/ui/kit/theme_manager.h"
#include "e2e/e2e_engine.h"
#include "support/run_sync.h"
#include "util/detached.h"

#include <QDateTime>
#include <QLineEdit>
#include <QTest>
#include <QUuid>

namespace tazu::test {
namespace {

constexpr QSize kWindow{1000, 780};

class ChatSearchScreens : public ChatPageWorld, public ::testing::WithParamInterface<Mode> {
protected:
    void SetUp() override {
        ChatPageWorld::SetUp();
        Animation::setReducedMotion(true);
        alice = &ready(slot(), QStringLiteral("alice"));
        bob = &ready(slot(), QStringLiteral("boris"));
        alice->setThemeMode(GetParam() == Mode::light ? ThemeMode::light : ThemeMode::dark);
        chatId = direct(*alice, *bob);
    }

    void TearDown() override {
        Animation::setReducedMotion(false);
        ChatPageWorld::TearDown();
    }

    void say(TazuClient &from, const QString &text) {
        const QString clientId = QUuid::createUuid().toString(QUuid::WithoutBraces);
        (void)runSync(from.e2e().engine()->send(chatId, clientId, {}, MessageContent::text(text).toBytes()));
    }

    // A's page of the chat with its messages at fixed times of today.
    ChatView &openAt(Root &root) {
        // The root applies the appearance's motion setting; the shots want everything still.
        Animation::setReducedMotion(true);
        root.app.resize(kWindow);
        ChatView *page = &openChat(root, chatId);
        EXPECT_TRUE(spinUntil([&] { return alice->chats().thread(chatId).loaded; }));
        int minute = 0;
        for (const ChatThread::Message &m : alice->chats().thread(chatId).messages) {
            m->createdAt = QDateTime(QDate::currentDate(), QTime(9, 0).addSecs(60 * minute++)).toMSecsSinceEpoch();
        }
        ChatDto chat = *alice->chats().byId(chatId);
        if (chat.lastMessage) {
            chat.lastMessage->createdAt = QDateTime(QDate::currentDate(), QTime(9, 59)).toMSecsSinceEpoch();
        }
        alice->chats().onChat(chat);
        // Opened again, so the feed lays out the fixed times.
        shellOf(root).controller().home();
        QApplication::processEvents();
        page = &openChat(root, chatId);
        QTest::mouseMove(&root.app, QPoint(4, kWindow.height() - 4));
        spinFor(300);
        page->flush();
        return *page;
    }

    void shoot(Root &root, QWidget &read, const char *name) {
        // Past any entrance the kit still runs.
        spinFor(500);
        const QImage now = root.app.grab().toImage();
        checkScreen(now, screenPath(name, GetParam()));
        const AppTheme &theme = ThemeManager::of(&root.app);
        expectReadable(read, read.grab().toImage(), {theme.colors.muted, theme.scheme.primary});
    }

    TazuClient *alice = nullptr;
    TazuClient *bob = nullptr;
    qint64 chatId = 0;
};

TEST_P(ChatSearchScreens, ScanningAndResults) {
    const QStringList words{QStringLiteral("Встречаемся у вокзала в девять"), QStringLiteral("Возьми зонт, обещают дождь"),
                            QStringLiteral("Поезд задерживается на час")};
    for (int i = 0; i < 60; ++i) {
        // Every fifteenth message names the tickets: three of them on the newest page, four in all.
        say(i % 2 ? *alice : *bob, (i % 15 ? words[i % words.size()] : QStringLiteral("Билеты на поезд купил, вагон 7")) +
                                       QStringLiteral(" (%1)").arg(i + 1));
    }
    Root &root = rootOf(*alice);
    ChatView &page = openAt(root);
    // The second page waits at the server: the dialog stays in its scanning state.
    delayGets(QStringLiteral("/api/chats/%1/messages").arg(chatId), 3000, 1);
    ChatViewProbe::search(page);
    QApplication::processEvents();
    auto *dialog = root.app.findChild<ChatSearchDialog *>();
    ASSERT_NE(dialog, nullptr);
    ASSERT_TRUE(spinUntil([&] { return dialog->scanning(); }));
    ASSERT_TRUE(spinUntil([&] { return alice->chats().thread(chatId).loading; }));
    dialog->field().input()->setText(QStringLiteral("билет"));
    EXPECT_EQ(dialog->statusText(), QStringLiteral("Найдено: 3. Проверено сообщений: 50…"));
    shoot(root, *dialog->panel(), "chat-search-scanning");

    ASSERT_TRUE(spinUntil([&] { return !dialog->scanning(); }, 20000));
    // The older page came with the real times.
    int minute = 0;
    for (const ChatThread::Message &m : alice->chats().thread(chatId).messages) {
        m->createdAt = QDateTime(QDate::currentDate(), QTime(8, 0).addSecs(60 * minute++)).toMSecsSinceEpoch();
    }
    dialog->field().input()->setText(QStringLiteral("поезд БИЛЕТЫ"));
    EXPECT_EQ(dialog->statusText(), QStringLiteral("Найдено: 4"));
    dialog->list().viewport()->update();
    shoot(root, *dialog->panel(), "chat-search-results");
}

TEST_P(ChatSearchScreens, ClearConfirmAndProgress) {
    for (int i = 0; i < 24; ++i) {
        const QByteArray bytes(40000 + 1000 * i, char('a' + i));
        (void)runSync(alice->api().upload(bytes, Api::Query{{QStringLiteral("chatId"), QString::number(chatId)}}));
    }
    say(*bob, QStringLiteral("Место на сервере кончается?"));
    Root &root = rootOf(*alice);
    ChatView &page = openAt(root);
    // A period that holds today and never moves.
    startDetached(runServerCommand(page, root.providers, QStringLiteral("/clear 01.01.2020-31.12.2099")),
                  QStringLiteral("clear"));
    Dialog *ask = nullptr;
    ASSERT_TRUE(spinUntil([&] { return (ask = root.app.findChild<Dialog *>(QStringLiteral("clearConfirm"))); }));
    shoot(root, *ask->panel(), "clear-confirm");

    QTest::mouseClick(ask->action(1), Qt::LeftButton);
    ClearProgress *progress = nullptr;
    ASSERT_TRUE(spinUntil([&] {
        progress = root.app.findChild<ClearProgress *>();
        return progress && progress->status() && progress->status()->done;
    }));
    QTest::mouseMove(&root.app, QPoint(4, kWindow.height() - 4));
    shoot(root, *progress->panel(), "clear-progress");
    QTest::mouseClick(&progress->closeButton(), Qt::LeftButton);
}

INSTANTIATE_TEST_SUITE_P(Themes, ChatSearchScreens, ::testing::Values(Mode::light, Mode::dark),
                         [](const ::testing::TestParamInfo<Mode> &info) {
                             return info.param == Mode::light ? "Light" : "Dark";
                         });

} // namespace
} // namespace tazu::test
