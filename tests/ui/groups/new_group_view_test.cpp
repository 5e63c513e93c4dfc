// Creating a group against the stand-in: the members step, the title step
// and its rules, creation and a refused creation, and the preview's tile.

#include "ui/groups/group_pages_world.h"
#include "ui/groups/picker_rows.h"

#include "app/state/chats_model.h"
#include "app/state/groups_model.h"
#include "app/state/users_model.h"
#include "app/ui/groups/contact_picker.h"
#include "app/ui/groups/new_group_view.h"
#include "app/ui/kit/app_bar.h"
#include "app/ui/kit/fab.h"
#include "app/ui/kit/text_field.h"
#include "app/ui/kit/text_label.h"
#include "app/ui/widgets/avatar.h"
#include "support/run_sync.h"
#include "ui/support/screen_checks.h"

#include <QLineEdit>
#include <QTest>

namespace tazu::test {
namespace {

class NewGroupView : public GroupPagesWorld {
protected:
    // The view must already hold a ContactPicker with this object name, as the result is
    // dereferenced straight away.
    static ContactPicker &picker(tazu::NewGroupView &view) {
        return *view.findChild<ContactPicker *>(QStringLiteral("groupPicker"));
    }
    static void choose(tazu::NewGroupView &view, qint64 userId) { clickContact(picker(view), userId); }
    // Replaces the whole title rather than adding to it, then runs the pending events so that the
    // view's queued reactions are done before the caller looks at the button.
    static void type(tazu::NewGroupView &view, const QString &text) {
        view.titleField().setText(text);
        QCoreApplication::processEvents();
    }
    // Counts the creation requests logged after a mark, so the caller takes requestMark before the
    // action it wants to measure.
    int creations(qint64 since) { return count(log(since), QStringLiteral("POST"), QStringLiteral("/api/groups")); }
};

TEST_F(NewGroupView, WithNobodyToInviteThePickerSaysSoAndThereIsNoButton) {
    // Signs in alone and skips meet(), which leaves the picker without contacts.
    alice = &ready(slot(), QStringLiteral("alice_g"));
    tazu::NewGroupView &view = showNewGroup(*alice);
    EXPECT_TRUE(picker(view).fields().contacts.isEmpty());
    QStringList texts;
    // The notice is checked twice: here as the picker paints it, with its pieces joined by blanks,
    // and below as emptyText returns it.
    for (const DrawnText &t : recordTexts(picker(view))) {
        texts << t.text;
    }
    EXPECT_EQ(texts.join(QLatin1Char(' ')),
              QStringLiteral("Пока некого позвать: в группу можно добавить тех, с кем у вас уже есть переписка."));
    EXPECT_EQ(picker(view).emptyText(),
              QStringLiteral("Пока некого позвать: в группу можно добавить тех, с кем у вас уже есть переписка."));
    EXPECT_EQ(view.fab(), nullptr);
    EXPECT_EQ(view.findChild<AppBar *>()->title(), QStringLiteral("Участники"));
}

TEST_F(NewGroupView, TheTitleStepCountsMembersAndRefusesABlankTitle) {
    meet();
    tazu::NewGroupView &view = showNewGroup(*alice);
    ASSERT_EQ(picker(view).fields().contacts.size(), 2);
    EXPECT_EQ(view.fab(), nullptr);
    // The button appears with the first chosen member; the null check just above shows that it was
    // missing until then.
    choose(view, idOf(*bob));
    ASSERT_NE(view.fab(), nullptr);
    EXPECT_EQ(view.fab()->toolTip(), QStringLiteral("Дальше"));
    tap(view.fab());
    ASSERT_TRUE(view.naming());
    EXPECT_EQ(view.findChild<AppBar *>()->title(), QStringLiteral("Новая группа"));
    EXPECT_TRUE(spinUntil([&] { return view.titleField().input()->hasFocus(); }));
    // The count includes alice herself: bob and alice make 2.
    EXPECT_EQ(view.findChild<TextLabel *>(QStringLiteral("groupCount"))->text(), QStringLiteral("2 участника"));
    EXPECT_EQ(view.fab(), nullptr) << "no title yet";

    // Taken before the blank title is entered, so the zero below covers both the typing and the
    // Return key.
    const qint64 mark = requestMark();
    type(view, QStringLiteral("    "));
    EXPECT_EQ(view.fab(), nullptr);
    QTest::keyClick(view.titleField().input(), Qt::Key_Return);
    // A request that must not be sent gives nothing to wait for, so the test allows 200 ms for a
    // wrong one to reach the log.
    spinFor(200);
    EXPECT_TRUE(view.naming());
    EXPECT_FALSE(view.busyText().has_value());
    EXPECT_EQ(creations(mark), 0);

    type(view, QStringLiteral("Клуб"));
    ASSERT_NE(view.fab(), nullptr);
    EXPECT_EQ(view.fab()->toolTip(), QStringLiteral("Создать группу"));
    EXPECT_EQ(view.titleField().input()->maxLength(), 64);
}

TEST_F(NewGroupView, GoingBackAndForwardKeepsTheMembersAndTheTitle) {
    meet();
    tazu::NewGroupView &view = showNewGroup(*alice);
    choose(view, idOf(*carol));
    tap(view.fab());
    type(view, QStringLiteral("Соседи"));
    // The signal is emitted directly, in place of a click on the bar's back button.
    emit view.findChild<AppBar *>()->backRequested();
    EXPECT_FALSE(view.naming());
    EXPECT_EQ(view.selected(), QSet<qint64>{idOf(*carol)});
    EXPECT_TRUE(tickedContact(picker(view), idOf(*carol)));
    // The ticks are checked as well as the selected set: a picker that ticked every row, or none,
    // would fail one of these two lines.
    EXPECT_FALSE(tickedContact(picker(view), idOf(*bob)));
    tap(view.fab());
    EXPECT_TRUE(view.naming());
    EXPECT_EQ(view.titleField().text(), QStringLiteral("Соседи"));
    ASSERT_NE(view.fab(), nullptr);
    // Back from the members step leaves the page.
    controller.open(NewGroupPage{}, true);
    // Two steps back are needed from the title step: the first returns to the members, the second
    // closes the page.
    emit view.findChild<AppBar *>()->backRequested();
    emit view.findChild<AppBar *>()->backRequested();
    EXPECT_TRUE(controller.pages().isEmpty());
}

TEST_F(NewGroupView, CreatingOpensTheNewChatAsTheOnlyPage) {
    meet();
    // Two pages are put on the stack so that the later size of 1 proves both were replaced by the
    // chat, not just the creation page.
    controller.open(FoldersPage{}, true);
    controller.open(NewGroupPage{});
    tazu::NewGroupView &view = showNewGroup(*alice);
    choose(view, idOf(*bob));
    choose(view, idOf(*carol));
    tap(view.fab());
    EXPECT_EQ(view.findChild<TextLabel *>(QStringLiteral("groupCount"))->text(), QStringLiteral("3 участника"));
    // The blanks at both ends must be gone from the stored title, while those between the words
    // stay.
    type(view, QStringLiteral("  Поход в горы  "));
    // Return in the title field creates the group here; the refusal test below goes through the
    // button instead.
    QTest::keyClick(view.titleField().input(), Qt::Key_Return);
    // The size is tested first, so that pages()[0] is not read from an empty list while the wait
    // goes on.
    ASSERT_TRUE(spinUntil([&] { return controller.pages().size() == 1 && std::holds_alternative<ChatPage>(controller.pages()[0]); }));
    const qint64 chatId = std::get<ChatPage>(controller.pages()[0]).chatId;
    const std::optional<ChatDto> chat = alice->chats().byId(chatId);
    ASSERT_TRUE(chat.has_value());
    EXPECT_EQ(chat->title, QStringLiteral("Поход в горы"));
    EXPECT_EQ(chat->memberIds.size(), 3);
    // The group must also reach bob's own client, not only the list of its creator.
    EXPECT_TRUE(waitListed(*bob, chatId));
}

TEST_F(NewGroupView, ARefusalBringsBackTheTitleStepWithTheServersMessage) {
    meet();
    tazu::NewGroupView &view = showNewGroup(*alice);
    choose(view, idOf(*bob));
    tap(view.fab());
    type(view, QStringLiteral("Клуб"));
    // Holds back the next creation request for 1500 ms, long enough for the busy step to be seen;
    // the count of 1 leaves later requests alone.
    control(QStringLiteral("/control/delay"), Json{{"method", "POST"}, {"path", "/api/groups"}, {"ms", 1500}, {"count", 1}});
    // The same single request is then refused with status 400, and its message is the text
    // expected in the snack bar.
    control(QStringLiteral("/control/fail"), Json{{"method", "POST"},
                                                  {"path", "/api/groups"},
                                                  {"count", 1},
                                                  {"status", 400},
                                                  {"code", "bad_request"},
                                                  {"message", "Слишком много групп"}});
    tap(view.fab());
    ASSERT_TRUE(spinUntil([&] { return view.busyText() == QStringLiteral("Создаю группу…"); }));
    EXPECT_EQ(view.fab(), nullptr);
    EXPECT_EQ(view.findChild<TextLabel *>(QStringLiteral("groupBusy"))->text(), QStringLiteral("Создаю группу…"));
    // The message arrives with the refusal, so the state of the title step is checked only after
    // it.
    EXPECT_TRUE(snackShows(QStringLiteral("Слишком много групп")));
    EXPECT_FALSE(view.busyText().has_value());
    EXPECT_TRUE(view.naming());
    EXPECT_EQ(view.titleField().text(), QStringLiteral("Клуб"));
    ASSERT_NE(view.fab(), nullptr);
    EXPECT_TRUE(controller.pages().isEmpty());
}

// The preview is the initials tile in the colours of its fixed id, even when
// a user with that id is known with a picture and a frame.
TEST_F(NewGroupView, ThePreviewIsTheInitialsTileAlone) {
    meet();
    UserPublic stranger;
    // The same id is passed to gradientOf below. If the preview looked its id up among the known
    // users, this stranger's picture and frame would show up in it.
    stranger.id = 999999;
    stranger.username = QStringLiteral("stranger");
    stranger.displayName = QStringLiteral("Чужой");
    stranger.avatar = QStringLiteral("0123456789abcdef0123456789abcdef");
    ProfileStyle style;
    style.frame = QStringLiteral("neon");
    stranger.style = style;
    alice->users().onUser(stranger);
    tazu::NewGroupView &view = showNewGroup(*alice);
    choose(view, idOf(*bob));
    tap(view.fab());
    type(view, QStringLiteral("Клуб поездов"));
    QWidget *preview = view.findChild<QWidget *>(QStringLiteral("groupPreview"));
    ASSERT_NE(preview, nullptr);
    // A picture or a frame would be a child widget, so having no children means the tile paints
    // everything itself.
    EXPECT_TRUE(preview->findChildren<QWidget *>().isEmpty()) << "no picture or frame inside";
    spinFor(100);
    const QImage shot = preview->grab().toImage().convertToFormat(QImage::Format_ARGB32);
    const auto [top, bottom] = Avatar::gradientOf(999999);
    // Both samples come from the middle column close to the edges: row 3 from the top and, for a
    // height of 96, row 92. This keeps them near the gradient's end colours and away from the
    // initials in the centre.
    const QColor near = shot.pixelColor(shot.width() / 2, 3);
    const QColor low = shot.pixelColor(shot.width() / 2, shot.height() - 4);
    // Each channel may differ by up to the tolerance, as the samples lie a few pixels inside the
    // gradient's ends. With 12, a red of 200 matches 212 but not 213.
    auto close = [](const QColor &a, QRgb b, int tolerance) {
        return std::abs(a.red() - qRed(b)) <= tolerance && std::abs(a.green() - qGreen(b)) <= tolerance &&
               std::abs(a.blue() - qBlue(b)) <= tolerance;
    };
    EXPECT_TRUE(close(near, top, 12)) << near.name().toStdString();
    EXPECT_TRUE(close(low, bottom, 12)) << low.name().toStdString();
    QStringList texts;
    for (const DrawnText &t : recordTexts(*preview)) {
        texts << t.text;
    }
    // The initials are the first letters of the two words in the title, the second one raised to a
    // capital.
    EXPECT_EQ(texts, QStringList{QStringLiteral("КП")});
}

} // namespace
} // namespace tazu::test
