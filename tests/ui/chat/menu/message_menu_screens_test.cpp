// Checks the committed screenshots of the message menu and its dialogs
// (docs/screens/message-menu-*, forward-chooser-*, forward-chosen-*,
// forward-sending-*, message-readers-*; written by this test under Xvfb when
// TAZU_WRITE_SCREENS is set), light and dark: the menu with the reaction
// strip over a partly selected message, the forward dialog choosing, chosen
// and sending, and who read a message in a group.
//
// Exempt, because their colours are fixed: the white texts on avatars, the
// texts in the theme's primary colour, the muted colour, and the bubbles' own
// text colours, which stand on the bubble colours rather than the page. The
// time of a read is set to a fixed one before the shot, so the picture stays
// the same from day to day; the live tests read the real one.

#include "message_menu_world.h"
#include "ui/chat/feed/feed_pointer.h"
#include "ui/home/home_screens.h"

#include "app/state/groups_model.h"
#include "app/ui/chat/forwarding/forward_dialog.h"
#include "app/ui/chat/menu/message_readers.h"
#include "app/ui/chat/reactions/reaction_menu_bar.h"
#include "app/ui/kit/button.h"
#include "app/ui/kit/kit_style.h"
#include "app/ui/kit/linear_progress.h"
#include "app/ui/kit/text_label.h"
#include "app/ui/kit/theme_manager.h"

#include <QDateTime>
#include <QVariantAnimation>

namespace tazu::test {
namespace {

constexpr QSize kWindow{1000, 640};

class MessageMenuScreens : public MessageMenuWorld, public ::testing::WithParamInterface<Mode> {
protected:
    void SetUp() override {
        MessageMenuWorld::SetUp();
        alice = &ready(slot(), QStringLiteral("alice"));
        bob = &ready(slot(), QStringLiteral("boris"));
        alice->setThemeMode(GetParam() == Mode::light ? ThemeMode::light : ThemeMode::dark);
        chatId = direct(*alice, *bob);
        club = runSync(alice->groups().create(QStringLiteral("Клуб любителей поездов"), {bob->me()->user}));
        sent(*alice, *bob, QStringLiteral("Как прошла поездка?"));
        question = sent(*bob, *alice,
                        QStringLiteral("Отлично! Мы успели на последний поезд, а утром видели, как туман уходит с "
                                       "озера. Фотографии пришлю вечером."));
        root = &rootOf(*alice);
        root->app.resize(kWindow);
    }

    // The page with every message at a fixed time of today.
    ChatView &settle() {
        ChatView &page = openChat(*root, chatId);
        int minute = 0;
        for (const ChatThread::Message &m : alice->chats().thread(chatId).messages) {
            m->createdAt = QDateTime(QDate::currentDate(), QTime(9, 41 + minute++)).toMSecsSinceEpoch();
        }
        // A copy: each change reorders the list.
        const QList<ChatDto> chats = alice->chats().chats();
        for (ChatDto chat : chats) {
            if (chat.lastMessage) {
                chat.lastMessage->createdAt = QDateTime(QDate::currentDate(), QTime(9, 43)).toMSecsSinceEpoch();
                alice->chats().onChat(chat);
            }
        }
        shellOf(*root).controller().home();
        QApplication::processEvents();
        ChatView &again = openChat(*root, chatId);
        QTest::mouseMove(&root->app, QPoint(kWindow.width() - 12, 150));
        spinFor(300);
        again.feed().flush();
        (void)page;
        return again;
    }

    ChatThread::Message atAlice(const ChatThread::Message &m) const {
        return alice->chats().thread(chatId).byId(m->id);
    }

    ForwardDialog *openForward() {
        startDetached(forwardMessage(&root->app, root->providers, atAlice(question)), QStringLiteral("test"));
        ForwardDialog *view = nullptr;
        EXPECT_TRUE(spinUntil([&] { return (view = root->app.findChild<ForwardDialog *>()) != nullptr; }));
        spinFor(400);
        return view;
    }

    void shoot(const char *name, QWidget &read) {
        QApplication::processEvents();
        const QImage now = root->app.grab().toImage();
        checkScreen(now, screenPath(name, GetParam()));
        const AppTheme &theme = ThemeManager::of(&root->app);
        // Disabled controls are exempt from contrast, as everywhere.
        expectReadable(read, read.grab().toImage(),
                       {kit::colour(theme.scheme.onSurface, kit::kDisabledOpacity).rgba(), theme.scheme.primary, theme.colors.muted, theme.colors.textIn, theme.colors.textOut,
                        theme.colors.timeIn, theme.colors.timeOut});
    }

    qint64 club = 0;
    ChatThread::Message question;
    Root *root = nullptr;
};

TEST_P(MessageMenuScreens, TheMenuWithTheStripOverASelection) {
    ChatView &page = settle();
    selectText(page.feed(), rowKey(*atAlice(question)));
    ASSERT_TRUE(page.feed().selection().has_value());
    Menu *menu = openMenu(page, atAlice(question));
    ASSERT_NE(menu, nullptr);
    spinFor(300);
    ASSERT_TRUE(page.feed().selection().has_value());
    const QImage now = root->app.grab().toImage();
    checkScreen(now, screenPath("message-menu", GetParam()));
    // The rows' texts; the strip draws emoji, which have no text metrics to check.
    menu->findChild<ReactionMenuBar *>()->hide();
    const AppTheme &theme = ThemeManager::of(&root->app);
    expectReadable(*menu->panel(), menu->panel()->grab().toImage(), {theme.scheme.error});
}

TEST_P(MessageMenuScreens, TheForwardDialog) {
    settle();
    ForwardDialog *view = openForward();
    ASSERT_NE(view, nullptr);
    Dialog &dialog = *root->app.findChild<Dialog *>();
    shoot("forward-chooser", *dialog.panel());
    view->choose(int(view->choices().indexOf(QStringLiteral("Клуб любителей поездов"))));
    spinFor(200);
    shoot("forward-chosen", *dialog.panel());
    control(QStringLiteral("/control/delay"),
            Json{{"method", "POST"}, {"path", "/api/chats/*/messages"}, {"ms", 3000}, {"count", 1}});
    Button &forward = *dialog.action(1);
    QTest::mouseClick(&forward, Qt::LeftButton);
    ASSERT_TRUE(view->sending());
    // The press ripple ends and the progress stands a third into its pass:
    // the picture does not depend on how fast the machine is.
    const auto *const still = &forward;
    ASSERT_TRUE(spinUntil([still] {
        const QList<Animation *> moving = still->findChildren<Animation *>();
        return std::none_of(moving.cbegin(), moving.cend(), [](const Animation *a) { return a->isRunning(); });
    }));
    auto *progress = dialog.panel()->findChild<LinearProgress *>();
    ASSERT_NE(progress, nullptr);
    Animation::setPausedUnder(*progress, true);
    auto *pass = progress->findChild<QVariantAnimation *>();
    ASSERT_NE(pass, nullptr);
    pass->setCurrentTime(pass->duration() / 3);
    shoot("forward-sending", *dialog.panel());
    Animation::setPausedUnder(*progress, false);
    ASSERT_TRUE(spinUntil([&] { return root->app.findChild<ForwardDialog *>() == nullptr; }));
}

TEST_P(MessageMenuScreens, WhoReadAMessageInAGroup) {
    ASSERT_TRUE(spinUntil([&] { return bob->chats().byId(club).has_value(); }));
    runSync(alice->chats().sendText(club, QStringLiteral("Завтра в девять у вокзала")));
    const ChatThread::Message m = alice->chats().thread(club).messages.last();
    runSync(bob->chats().openThread(club));
    runSync(bob->chats().markRead(club));
    settle();
    startDetached(showMessageReaders(&root->app, root->providers, m), QStringLiteral("test"));
    MessageReaders *view = nullptr;
    ASSERT_TRUE(spinUntil([&] {
        view = root->app.findChild<MessageReaders *>();
        return view && view->state() == MessageReaders::State::list;
    }));
    for (TextLabel *label : view->findChildren<TextLabel *>()) {
        if (label->text().startsWith(u"Прочитано ")) {
            label->setText(QStringLiteral("Прочитано 14.12.2026, 09:45:12"));
        }
    }
    spinFor(400);
    shoot("message-readers", *root->app.findChild<Dialog *>()->panel());
}

INSTANTIATE_TEST_SUITE_P(Themes, MessageMenuScreens, ::testing::Values(Mode::light, Mode::dark),
                         [](const ::testing::TestParamInfo<Mode> &info) {
                             return info.param == Mode::light ? std::string("light") : std::string("dark");
                         });

} // namespace
} // namespace tazu::test
