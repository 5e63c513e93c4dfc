// Forwarding from Alice's page against the stand-in server: the chooser,
// the chosen target, the wait while a copy is prepared, refusals that keep
// the dialog open, and saving into my saved messages.

#include "message_menu_world.h"

#include "app/data/message_forwarding.h"
#include "app/state/groups_model.h"
#include "app/ui/chat/forwarding/forward_dialog.h"
#include "app/ui/kit/button.h"
#include "app/ui/kit/checkbox.h"
#include "app/ui/kit/linear_progress.h"
#include "app/ui/kit/search_field.h"
#include "support/run_sync.h"
#include "util/detached.h"

#include <QCloseEvent>
#include <QDateTime>
#include <QLineEdit>

namespace tazu::test {
namespace {

// A far-away end of a silence: "for ever".
constexpr qint64 kForever = 253402300799000;

// Adds two groups to the world in which Alice and Bob have met: `club`, made by Alice, where she
// can post throughout, and `quiet`, made by Bob, where he can silence her. The tests open the
// dialog on Alice's window, press its buttons and read the outcome from the snack, from the dialog
// or from the receiving chat.
class ForwardDialogLive : public MessageMenuWorld {
protected:
    void SetUp() override {
        MessageMenuWorld::SetUp();
        meet();
        club = runSync(alice->groups().create(QStringLiteral("Клуб"), {bob->me()->user}));
        quiet = runSync(bob->groups().create(QStringLiteral("Тихая"), {alice->me()->user}));
        // Each side waits for the group the other one created. `silenceAlice` dereferences Alice's
        // entry for `quiet` without a check, so it has to be there first.
        ASSERT_TRUE(spinUntil([&] { return alice->chats().byId(quiet) && bob->chats().byId(club); }));
        root = &rootOf(*alice);
    }

    // Starts the forwarding detached, because it goes on until the dialog is answered and waiting
    // for it here would never reach the clicks. Gives null when no dialog appears in time, so
    // callers assert on the result.
    ForwardDialog *open(const ChatThread::Message &m) {
        startDetached(forwardMessage(&root->app, root->providers, m), QStringLiteral("test"));
        ForwardDialog *view = nullptr;
        EXPECT_TRUE(spinUntil([&] { return (view = root->app.findChild<ForwardDialog *>()) != nullptr; }));
        return view;
    }

    // Needs an open dialog, as the pointer is dereferenced unchecked; call it after `open` has
    // succeeded. Its action(1) is the button that forwards.
    Dialog &dialog() { return *root->app.findChild<Dialog *>(); }

    // An `until` of 0 lifts the silence. The wait lasts until Alice's own copy of the chat agrees:
    // with kForever, `until == 0` is false, so canPost() must turn false; with 0 it must turn
    // true.
    void silenceAlice(qint64 until) {
        runSync(bob->groups().silence(quiet, idOf(*alice), until));
        ASSERT_TRUE(spinUntil([&] { return alice->chats().byId(quiet)->canPost() == (until == 0); }));
    }

    void chooseTitled(ForwardDialog &view, const QString &title) {
        const qsizetype at = view.choices().indexOf(title);
        // A title that isn't listed gives -1 and stops here, before `choose` is called with it.
        // The assertion leaves only this helper, and the test itself goes on.
        ASSERT_GE(at, 0) << title.toStdString();
        view.choose(int(at));
    }

    // The newest message of `chat`, once it is another than `previous` (a copy sent before may still be the
    // newest while the next one travels).
    ChatThread::Message lastAt(TazuClient &client, qint64 chat, const ChatThread::Message &previous = {}) {
        runSync(client.chats().openThread(chat));
        EXPECT_TRUE(spinUntil([&] {
            const QList<ChatThread::Message> &messages = client.chats().thread(chat).messages;
            // Without a `previous`, the first message to show up will do.
            return !messages.isEmpty() && (!previous || messages.last()->id != previous->id);
        }));
        return client.chats().thread(chat).messages.last();
    }

    qint64 club = 0;
    qint64 quiet = 0;
    Root *root = nullptr;
};

TEST_F(ForwardDialogLive, TheChooserListsSavedFirstThenTheChatsIMayPostIn) {
    (void)runSync(alice->chats().openSaved());
    silenceAlice(kForever);
    const ChatThread::Message m = sent(*bob, *alice, QStringLiteral("смотри"));
    // Looked up by id in Alice's thread, since the dialog works on her client and needs her copy
    // of the message.
    ForwardDialog *view = open(alice->chats().thread(chatId).byId(m->id));
    ASSERT_NE(view, nullptr);
    QStringList expected{QStringLiteral("Избранное")};
    // The order after the saved chat is taken from Alice's own list, so the test doesn't fix
    // whether Bob or the club comes first. The saved chat and the silenced group match neither
    // branch and are left out of the expected list.
    for (const ChatDto &chat : alice->chats().chats()) {
        if (chat.id == chatId) {
            expected << QStringLiteral("bob_menu");
        } else if (chat.id == club) {
            expected << QStringLiteral("Клуб");
        }
    }
    EXPECT_EQ(view->choices(), expected) << "no saved chat, no silenced group";
    EXPECT_TRUE(view->search().input()->hasFocus());

    // Neither the spaces around the query nor its capitals matter: " ИЗБ " still finds
    // "Избранное".
    view->search().input()->setText(QStringLiteral(" ИЗБ "));
    EXPECT_EQ(view->choices().value(0), u"Избранное");
    view->search().input()->setText(QStringLiteral("клуб"));
    EXPECT_EQ(view->choices(), QStringList{QStringLiteral("Клуб")});
}

TEST_F(ForwardDialogLive, AChosenTargetShrinksTheContentAndChangeKeepsTheBox) {
    const ChatThread::Message m = sent(*bob, *alice, QStringLiteral("размер"));
    ForwardDialog *view = open(alice->chats().thread(chatId).byId(m->id));
    ASSERT_NE(view, nullptr);
    // The window's 700 less 260 leaves 440, which is cut to the chooser's limit of 420.
    EXPECT_EQ(view->height(), 420) << "700 − 260 reaches the chooser's bound";
    EXPECT_EQ(view->width(), 440);
    // Off until there is a target to forward to.
    EXPECT_FALSE(dialog().action(1)->isEnabled());
    chooseTitled(*view, QStringLiteral("Клуб"));
    EXPECT_EQ(view->height(), 220);
    EXPECT_EQ(view->targetTitle(), u"Клуб");
    EXPECT_TRUE(dialog().action(1)->isEnabled());
    // Ticked while one target is chosen, then checked again after that target is dropped and
    // another one picked.
    QTest::mouseClick(&view->hideAuthorBox(), Qt::LeftButton);
    ASSERT_TRUE(view->hideAuthorBox().isChecked());
    QTest::mouseClick(&view->changeButton(), Qt::LeftButton);
    EXPECT_FALSE(view->chosen());
    chooseTitled(*view, QStringLiteral("Избранное"));
    EXPECT_TRUE(view->hideAuthorBox().isChecked()) << "the box survives a change of target";

    // A target is chosen at this point. By the sum above, a window 380 high would leave 380 − 260
    // = 120, so the lower limit of 180 takes over.
    resize(*root, 1000, 380);
    EXPECT_EQ(view->height(), 180) << "never below 180";
}

TEST_F(ForwardDialogLive, ATextArrivesWithItsAuthorOrWithoutWhenHidden) {
    const ChatThread::Message m = sent(*bob, *alice, QStringLiteral("новость"));
    ChatThread::Message copy;
    // The same message goes to the same chat twice. `copy` carries over from the first round, so
    // that `lastAt` can tell the second copy from the first.
    for (const bool hide : {false, true}) {
        ForwardDialog *view = open(alice->chats().thread(chatId).byId(m->id));
        ASSERT_NE(view, nullptr);
        chooseTitled(*view, QStringLiteral("Клуб"));
        if (hide) {
            QTest::mouseClick(&view->hideAuthorBox(), Qt::LeftButton);
        }
        QTest::mouseClick(dialog().action(1), Qt::LeftButton);
        ASSERT_TRUE(spinUntil([&] { return snackText(root->app) == u"Переслано: Клуб"; }));
        // Gone before the next round, whose snack is then its own.
        SnackBarHost::of(root->app).current()->deleteLater();
        copy = lastAt(*bob, club, copy);
        // The message can be in the list before its content is, and the lines below dereference
        // the content.
        ASSERT_TRUE(spinUntil([&] { return copy->content.has_value(); }));
        EXPECT_EQ(copy->content->text(), u"новость");
        EXPECT_EQ(forwardedLabel(copy->content),
                  hide ? QStringLiteral("Пересланное сообщение") : QStringLiteral("Переслано от bob_menu"));
        // The finished dialog has to be gone before the next round, or `open` would find the old
        // one and return it.
        spinUntil([&] { return root->app.findChild<ForwardDialog *>() == nullptr; });
    }
}

TEST_F(ForwardDialogLive, WhileAPhotoIsPreparedTheControlsAreOffAndEscapeIsRefused) {
    // Alice's thread is opened first, as the photo is looked up in it below.
    runSync(alice->chats().openThread(chatId));
    const ChatThread::Message source = runSync(bob->chats().sendMedia(
        chatId, QByteArray("картинка").repeated(40), QStringLiteral("image/jpeg"), QStringLiteral("photo"), {}));
    ASSERT_TRUE(spinUntil([&] { return alice->chats().thread(chatId).byId(source->id) != nullptr; }));
    // Forwarding a photo has to fetch its bytes. Holding one such request for 1500 ms keeps the
    // dialog in its sending state long enough for the checks below.
    control(QStringLiteral("/control/delay"),
            Json{{"method", "GET"}, {"path", "/api/media/*"}, {"ms", 1500}, {"count", 1}});
    ForwardDialog *view = open(alice->chats().thread(chatId).byId(source->id));
    ASSERT_NE(view, nullptr);
    chooseTitled(*view, QStringLiteral("Клуб"));
    QTest::mouseClick(dialog().action(1), Qt::LeftButton);
    // Checked without spinning: the state changes within the click itself, which leaves no moment
    // for a second press.
    ASSERT_TRUE(view->sending());
    EXPECT_TRUE(view->progress().isVisibleTo(view));
    EXPECT_FALSE(view->progress().value().has_value()) << "indeterminate";
    EXPECT_FALSE(dialog().action(0)->isEnabled());
    EXPECT_FALSE(dialog().action(1)->isEnabled());
    EXPECT_FALSE(view->changeButton().isEnabled());
    EXPECT_FALSE(view->hideAuthorBox().isEnabled());
    QTest::keyClick(&dialog(), Qt::Key_Escape);
    EXPECT_FALSE(dialog().isFinished()) << "Escape is refused while sending";
    // A QCloseEvent starts out accepted, so finding it not accepted means the window actively
    // refused to close.
    QCloseEvent close;
    QApplication::sendEvent(&root->app, &close);
    EXPECT_FALSE(close.isAccepted()) << "so is closing the window";
    EXPECT_TRUE(root->app.isVisible());
    // The refused Escape and the refused close didn't stop the transfer: it still ends in the
    // usual snack.
    ASSERT_TRUE(spinUntil([&] { return snackText(root->app) == u"Переслано: Клуб"; }));
}

TEST_F(ForwardDialogLive, ATargetSilencedMeanwhileKeepsTheDialogOpenUntilTheSilenceIsLifted) {
    const ChatThread::Message m = sent(*bob, *alice, QStringLiteral("тише"));
    ForwardDialog *view = open(alice->chats().thread(chatId).byId(m->id));
    ASSERT_NE(view, nullptr);
    chooseTitled(*view, QStringLiteral("Тихая"));
    // The silence has to come after the choice, because the chooser doesn't list a group in which
    // Alice is already silenced.
    silenceAlice(kForever);
    QTest::mouseClick(dialog().action(1), Qt::LeftButton);
    // Waits for both: the error is shown and the dialog has left its sending state, so its button
    // can be pressed again.
    ASSERT_TRUE(spinUntil([&] { return !view->sending() && view->error().has_value(); }));
    EXPECT_EQ(*view->error(), u"В этот чат сейчас нельзя писать");
    EXPECT_EQ(view->targetTitle(), u"Тихая");
    EXPECT_FALSE(dialog().isFinished());
    silenceAlice(0);
    // The same dialog with the same target: only the silence has changed, and a second press is
    // enough.
    QTest::mouseClick(dialog().action(1), Qt::LeftButton);
    ASSERT_TRUE(spinUntil([&] { return snackText(root->app) == u"Переслано: Тихая"; }));
}

TEST_F(ForwardDialogLive, SavingCreatesTheSavedChatOrSaysWhyNot) {
    const ChatThread::Message m = sent(*bob, *alice, QStringLiteral("сохрани"));
    const ChatThread::Message atAlice = alice->chats().thread(chatId).byId(m->id);
    // Alice has no saved chat yet, so saving must first create one with this request. With a count
    // of 1 only the first attempt fails, and the second goes through.
    control(QStringLiteral("/control/fail"), Json{{"method", "POST"},
                                                  {"path", "/api/chats/direct"},
                                                  {"count", 1},
                                                  {"status", 500},
                                                  {"code", "server_error"},
                                                  {"message", "Сервер недоступен"}});
    // With the last argument true the message goes straight to the saved chat. No dialog waits for
    // an answer, so runSync can wait for the end.
    runSync(forwardMessage(&root->app, root->providers, atAlice, true));
    EXPECT_EQ(snackText(root->app), u"Не удалось сохранить: Сервер недоступен");
    // The first snack must be gone before the second attempt, or its text could be read as the new
    // result. deleteLater acts once the event loop runs, hence the short spin.
    SnackBarHost::of(root->app).current()->deleteLater();
    spinFor(50);

    runSync(forwardMessage(&root->app, root->providers, atAlice, true));
    EXPECT_EQ(snackText(root->app), u"Сохранено в «Избранное»");
    const qint64 saved = runSync(alice->chats().openSaved());
    EXPECT_TRUE(alice->chats().isSaved(alice->chats().byId(saved)));
    EXPECT_EQ(lastAt(*alice, saved)->content->text(), u"сохрани");
}

} // namespace
} // namespace tazu::test
