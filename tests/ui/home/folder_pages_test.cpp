// The chat folder pages in a real window over signed-in clients against
// the stand-in server: the folders page with its ready-made folders and
// reordering, followed by a second device of the same account, and the
// folder editor.

#include "home_world.h"
#include "ui/support/screen_checks.h"

#include "app/state/chat_folder.h"
#include "app/state/chat_folders_model.h"
#include "app/ui/home/chat_folders_view.h"
#include "app/ui/home/folder_edit_view.h"
#include "app/ui/kit/button.h"
#include "app/ui/kit/dialog.h"
#include "app/ui/kit/list_row.h"
#include "app/ui/kit/snack_bar_host.h"
#include "app/ui/kit/switch_row.h"
#include "app/ui/kit/text_field.h"
#include "app/ui/root/home_controller.h"
#include "app/ui/widgets/check_row.h"
#include "support/run_sync.h"

#include <QLineEdit>
#include <QMouseEvent>
#include <QTest>

namespace tazu::test {
namespace {

// The folder exists only in memory until it goes through saveFolder(). The defaults give one that
// takes in nothing, which lets a test set just the part it is about.
ChatFolder folderOf(const QString &name, QList<qint64> chats = {}, bool allPrivate = false, bool allGroups = false,
                    bool unreadOnly = false) {
    return ChatFolder(ChatFoldersModel::newFolderId(), name, std::move(chats), allPrivate, allGroups, unreadOnly);
}

QStringList titlesOf(const QList<ListRow *> &rows) {
    QStringList out;
    for (const ListRow *row : rows) {
        out.append(row->text());
    }
    return out;
}

// Keeps the model's order, so comparing with a list of names checks the order as well.
QStringList namesOf(const ChatFoldersModel &model) {
    QStringList out;
    for (const ChatFolder &f : model.folders()) {
        out.append(f.name());
    }
    return out;
}

// The text of the snack bar over the window, or "" when none shows.
QString snackOver(QWidget &place) {
    QWidget *bar = SnackBarHost::of(place).current();
    // No bar and a bar without text both give an empty string, so callers wait for the exact
    // message.
    if (!bar) {
        return {};
    }
    QStringList texts;
    for (const DrawnText &t : recordTexts(*bar)) {
        texts.append(t.text);
    }
    return texts.join(QLatin1Char(' '));
}

TEST(FolderDescription, NamesWhatAFolderTakesIn) {
    struct Case {
        ChatFolder folder;
        const char *line;
    };
    // Twenty-one ids because Russian counts by the last digits: 21 takes the singular "чат", 2
    // takes "чата" and 5 takes "чатов". The cases below cover all three forms.
    QList<qint64> many;
    for (qint64 i = 1; i <= 21; ++i) {
        many.append(i);
    }
    // A line is built from up to three parts in a fixed order: the kinds, the number of chats, the
    // unread limit. Parts that don't apply are left out along with their separator, both kinds
    // together read "Все чаты", and a folder with no part at all reads "Пока пусто".
    const QList<Case> cases = {
        {folderOf(QStringLiteral("a"), {1, 2}, true, true), "Все чаты · 2 чата"},
        {folderOf(QStringLiteral("b"), {}, false, false, true), "только непрочитанные"},
        {folderOf(QStringLiteral("c")), "Пока пусто"},
        {folderOf(QStringLiteral("d"), many), "21 чат"},
        {folderOf(QStringLiteral("e"), {1, 2, 3, 4, 5}, true, false, true), "Все личные · 5 чатов · только непрочитанные"},
        {folderOf(QStringLiteral("f"), {}, false, true), "Все группы"},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(ChatFoldersView::describe(c.folder), QString::fromUtf8(c.line)) << c.line;
    }
    // The order matters to the tests below, which click a ready-made folder by its index: 1 is the
    // groups, 2 the unread chats. The unread one takes in both kinds, hence "Все чаты" in its
    // line.
    const QList<ChatFolder> presets = ChatFoldersView::presets();
    ASSERT_EQ(presets.size(), 3);
    EXPECT_TRUE(presets[1].id().endsWith(u'g'));
    EXPECT_TRUE(presets[2].id().endsWith(u'u'));
    EXPECT_EQ(ChatFoldersView::describe(presets[2]), QStringLiteral("Все чаты · только непрочитанные"));
}

class FolderPagesTest : public HomeWorld {
protected:
    static ChatFoldersView *foldersView(Root &root) { return root.app.findChild<ChatFoldersView *>(); }
    static FolderEditView *editView(Root &root) { return root.app.findChild<FolderEditView *>(); }

    // Opens the folders page over the list and waits for it.
    static ChatFoldersView &openFolders(Root &root) {
        shellOf(root).controller().open(FoldersPage{}, true);
        // The page is looked up anew on every try, because it may not exist yet when open()
        // returns; the null check has to come before isVisible().
        EXPECT_TRUE(spinUntil([&] { return foldersView(root) != nullptr && foldersView(root)->isVisible(); }));
        return *foldersView(root);
    }
    static FolderEditView &openEditor(Root &root, const FolderEditPage &page) {
        // No page lies beneath an editor opened this way on a fresh Root, so an empty page stack
        // later means that it has closed.
        shellOf(root).controller().open(page, true);
        EXPECT_TRUE(spinUntil([&] { return editView(root) != nullptr && editView(root)->isVisible(); }));
        return *editView(root);
    }
};

// A ready-made folder is on offer as long as no folder bears its name. The folders saved here come
// from folderOf() with no kinds set, so they match the ready-made ones by name alone: with
// "Личные" and "Группы" present, only "Непрочитанные" is still offered.
TEST_F(FolderPagesTest, ReadyMadeFoldersHideByName) {
    TazuClient &alice = ready(slot(), QStringLiteral("alice"));
    Root root(alice);
    resize(root, 1000);
    ChatFoldersView &view = openFolders(root);
    struct Case {
        QStringList present;
        QStringList offered;
    };
    const QList<Case> cases = {
        {{}, {QStringLiteral("Личные"), QStringLiteral("Группы"), QStringLiteral("Непрочитанные")}},
        {{QStringLiteral("Личные"), QStringLiteral("Группы")}, {QStringLiteral("Непрочитанные")}},
        {{QStringLiteral("Личные"), QStringLiteral("Группы"), QStringLiteral("Непрочитанные")}, {}},
    };
    for (const Case &c : cases) {
        // A copy, since each deletion changes the model's list while the loop walks it.
        const QList<ChatFolder> old = alice.folders().folders();
        for (const ChatFolder &f : old) {
            runSync(alice.folders().deleteFolder(f.id()));
        }
        for (const QString &name : c.present) {
            runSync(alice.folders().saveFolder(folderOf(name)));
        }
        // The cases have 0, 2 and 3 folders, so rows left from the case before can't satisfy this
        // wait. The ready-made rows are then read without a wait of their own: they have to change
        // together with the folder rows.
        ASSERT_TRUE(spinUntil([&] { return view.folderRows().size() == c.present.size(); }));
        EXPECT_EQ(titlesOf(view.presetRows()), c.offered) << c.present.join(u',').toStdString();
        EXPECT_EQ(titlesOf(view.folderRows()), c.present);
    }
}

TEST_F(FolderPagesTest, AReadyMadeFolderIsSavedAndReachesTheOtherDevice) {
    ClientSlot &second = slot();
    TazuClient &alice = ready(slot(), QStringLiteral("alice"));
    TazuClient &alice2 = newDevice(second, QStringLiteral("alice"));
    Root root(alice);
    resize(root, 1000);
    ChatFoldersView &view = openFolders(root);
    ASSERT_EQ(view.presetRows().size(), 3);
    // Index 1 is the groups folder. One click is enough to save it, with no editor in between.
    QTest::mouseClick(view.presetRows()[1], Qt::LeftButton);
    ASSERT_TRUE(spinUntil([&] { return namesOf(alice.folders()) == QStringList{QStringLiteral("Группы")}; }));
    EXPECT_TRUE(alice.folders().folders()[0].allGroups());
    // The saved folder now bears the ready-made one's name, so the offer shrinks from three rows
    // to two.
    ASSERT_TRUE(spinUntil([&] { return titlesOf(view.presetRows()).size() == 2; }));
    EXPECT_EQ(titlesOf(view.folderRows()), QStringList{QStringLiteral("Группы")});
    EXPECT_EQ(view.folderRows()[0]->subtitle(), QStringLiteral("Все группы"));
    ASSERT_TRUE(spinUntil([&] { return namesOf(alice2.folders()) == QStringList{QStringLiteral("Группы")}; }));
    // Compares the folders themselves and not just their names, so the kinds must have reached the
    // second device too.
    EXPECT_EQ(alice2.folders().folders()[0], alice.folders().folders()[0]);
}

TEST_F(FolderPagesTest, DraggingTheFirstRowBelowTheSecondReordersOnBothDevices) {
    ClientSlot &second = slot();
    TazuClient &alice = ready(slot(), QStringLiteral("alice"));
    TazuClient &alice2 = newDevice(second, QStringLiteral("alice"));
    // Each save is finished before the next begins, which fixes the starting order as Один, Два,
    // Три.
    for (const char *name : {"Один", "Два", "Три"}) {
        runSync(alice.folders().saveFolder(folderOf(QString::fromUtf8(name))));
    }
    Root root(alice);
    resize(root, 1000);
    ChatFoldersView &view = openFolders(root);
    ASSERT_TRUE(spinUntil([&] { return view.folderRows().size() == 3; }));
    ListRow *first = view.folderRows()[0];
    // The drag belongs to the handle at the row's end, so the mouse events go there and not to the
    // row.
    QWidget *handle = first->trailing();
    ASSERT_TRUE(handle);
    const QPoint grip(handle->width() / 2, handle->height() / 2);
    QTest::mousePress(handle, Qt::LeftButton, {}, grip);
    // Down by a row and a half: its middle passes the second row's middle.
    const int distance = first->height() * 3 / 2;
    // Six small moves instead of one jump, each naming the left button as held. For a row 60
    // pixels high the distance is 90, and the moves land 15, 30 and so on up to 90 pixels below
    // the grip.
    for (int step = 1; step <= 6; ++step) {
        const QPointF at = grip + QPointF(0, distance * step / 6.0);
        QMouseEvent move(QEvent::MouseMove, at, handle->mapToGlobal(at), Qt::NoButton, Qt::LeftButton, {});
        QCoreApplication::sendEvent(handle, &move);
    }
    QTest::mouseRelease(handle, Qt::LeftButton, {}, grip + QPoint(0, distance));
    const QStringList order{QStringLiteral("Два"), QStringLiteral("Один"), QStringLiteral("Три")};
    // The new order is awaited in three places in turn: the model, the rows on the page and the
    // second device. Три stays last, as the row was carried past one neighbour only.
    ASSERT_TRUE(spinUntil([&] { return namesOf(alice.folders()) == order; }));
    ASSERT_TRUE(spinUntil([&] { return titlesOf(view.folderRows()) == order; }));
    ASSERT_TRUE(spinUntil([&] { return namesOf(alice2.folders()) == order; }));
}

TEST_F(FolderPagesTest, AThirteenthFolderIsRefusedWithItsMessage) {
    TazuClient &alice = ready(slot(), QStringLiteral("alice"));
    // These names differ from the ready-made ones, so all three offers remain and there is a row
    // to click once the list is full.
    for (int i = 1; i <= 12; ++i) {
        runSync(alice.folders().saveFolder(folderOf(QStringLiteral("Папка %1").arg(i))));
    }
    Root root(alice);
    resize(root, 1000);
    ChatFoldersView &view = openFolders(root);
    ASSERT_TRUE(spinUntil([&] { return view.folderRows().size() == 12; }));
    QTest::mouseClick(view.presetRows()[0], Qt::LeftButton);
    ASSERT_TRUE(spinUntil([&] { return snackOver(view) == QStringLiteral("Папок может быть до 12"); }));
    // The refusal leaves the model as it was: the thirteenth folder is not kept there even though
    // its row was clicked.
    EXPECT_EQ(alice.folders().folders().size(), 12);
}

TEST_F(FolderPagesTest, TheNameTakesAtMostTwentyFourCharactersAndIsStoredTrimmed) {
    TazuClient &alice = ready(slot(), QStringLiteral("alice"));
    Root root(alice);
    resize(root, 1000);
    FolderEditView &view = openEditor(root, FolderEditPage{});
    EXPECT_TRUE(view.isNew());
    QLineEdit *input = view.name().input();
    ASSERT_TRUE(spinUntil([&] { return input->hasFocus(); })) << "a new folder's name is focused at once";
    // Twenty-five keys are typed and the last has no effect, which leaves 24.
    QTest::keyClicks(input, QString(25, QLatin1Char('x')));
    EXPECT_EQ(input->text(), QString(24, QLatin1Char('x')));

    // A paste is cut, never inside a pair of surrogates.
    input->clear();
    // The emoji takes two UTF-16 units, so the text is 23 + 2 + 1 = 26 units long and a cut at 24
    // would split the emoji. It is dropped whole, and the z behind it goes too, which leaves 23.
    input->insert(QString(23, QLatin1Char('y')) + QStringLiteral("😀z"));
    EXPECT_EQ(input->text(), QString(23, QLatin1Char('y')));

    // A blank name is refused on the spot.
    input->setText(QStringLiteral("   "));
    QTest::mouseClick(&view.saveAction(), Qt::LeftButton);
    ASSERT_TRUE(spinUntil([&] { return snackOver(view) == QStringLiteral("Назовите папку"); }));
    EXPECT_TRUE(alice.folders().folders().isEmpty());
    // The same editor is still open after the refusal, so the user can go on and correct the name.
    EXPECT_EQ(editView(root), &view);

    // Spaces around the name are cut when it is stored; the blank name above was refused because
    // nothing would be left of it.
    input->setText(QStringLiteral("  Работа  "));
    QTest::mouseClick(&view.saveAction(), Qt::LeftButton);
    ASSERT_TRUE(spinUntil([&] { return alice.folders().folders().size() == 1; }));
    EXPECT_EQ(alice.folders().folders()[0].name(), QStringLiteral("Работа"));
    ASSERT_TRUE(spinUntil([&] { return shellOf(root).controller().pages().isEmpty(); })) << "saved, it leaves";
}

TEST_F(FolderPagesTest, APreselectedChatIsTickedAndTheKindsMarkWhatTheyTakeIn) {
    TazuClient &alice = ready(slot(), QStringLiteral("alice"));
    TazuClient &bob = ready(slot(), QStringLiteral("bobby"));
    TazuClient &carol = ready(slot(), QStringLiteral("carol"));
    const qint64 withBob = direct(bob, alice);
    const qint64 withCarol = direct(carol, alice);
    Root root(alice);
    resize(root, 1000);
    // No folder id means a new folder; the second value is the chat that starts out ticked.
    FolderEditView &view = openEditor(root, FolderEditPage{std::nullopt, withBob});
    ASSERT_TRUE(spinUntil([&] { return view.chatRows().size() == 2; }));
    // Finds a row by its chat, so the test doesn't depend on the order of the rows. The wait for
    // two rows has to come first, as the callers use the result without a null check.
    const auto rowOf = [&](qint64 chatId) -> CheckRow * {
        for (CheckRow *row : view.chatRows()) {
            if (row->id() == chatId) {
                return row;
            }
        }
        return nullptr;
    };
    EXPECT_TRUE(rowOf(withBob)->isChecked());
    EXPECT_FALSE(rowOf(withCarol)->isChecked());
    EXPECT_EQ(rowOf(withCarol)->title(), QStringLiteral("carol"));
    EXPECT_TRUE(rowOf(withCarol)->note().isEmpty());

    // Taking in all private chats changes the draft at once and puts a note on the unticked direct
    // chats it covers. A tick takes the note's place, as the click on Carol's row shows.
    QTest::mouseClick(&view.allPrivate(), Qt::LeftButton);
    EXPECT_TRUE(view.draft().allPrivate());
    EXPECT_EQ(rowOf(withCarol)->note(), QStringLiteral("Уже в папке: все личные"));
    EXPECT_TRUE(rowOf(withBob)->note().isEmpty()) << "a ticked chat needs no note";
    QTest::mouseClick(rowOf(withCarol), Qt::LeftButton);
    EXPECT_TRUE(rowOf(withCarol)->isChecked());
    EXPECT_TRUE(rowOf(withCarol)->note().isEmpty());
    // Carol's chat is now listed by itself although the kind already covers it; the ticks and the
    // kinds are kept apart in the draft.
    EXPECT_EQ(view.draft().chats(), (QList<qint64>{withBob, withCarol}));
    EXPECT_TRUE(alice.folders().folders().isEmpty()) << "nothing is stored before saving";
}

TEST_F(FolderPagesTest, DeletingAsksUnderTheOpeningNameAndOnlyYesRemoves) {
    TazuClient &alice = ready(slot(), QStringLiteral("alice"));
    const ChatFolder folder = folderOf(QStringLiteral("Семья"));
    runSync(alice.folders().saveFolder(folder));
    Root root(alice);
    resize(root, 1000);
    shellOf(root).controller().open(FoldersPage{}, true);
    // Opened on top of the folders page, so that there is a page to return to after the deletion.
    shellOf(root).controller().open(FolderEditPage{folder.id()});
    ASSERT_TRUE(spinUntil([&] { return editView(root) && editView(root)->isVisible(); }));
    FolderEditView &edit = *editView(root);
    EXPECT_FALSE(edit.isNew());
    // Typed but not saved. The question must still name the folder "Семья", as it was when the
    // editor opened.
    edit.name().setText(QStringLiteral("Другое"));
    // Looked up by name on each call and null once the dialog is gone, so the same lambda serves
    // to wait for it to open and to close.
    const auto dialog = [&] { return root.app.findChild<Dialog *>(QStringLiteral("deleteFolderDialog")); };

    // Dismissed, then kept.
    for (const bool dismiss : {true, false}) {
        QTest::mouseClick(edit.deleteButton(), Qt::LeftButton);
        ASSERT_TRUE(spinUntil([&] { return dialog() && dialog()->isVisible(); }));
        QStringList texts;
        for (const DrawnText &t : recordTexts(*dialog())) {
            texts.append(t.text);
        }
        EXPECT_TRUE(texts.contains(QStringLiteral("Удалить папку «Семья»?"))) << texts.join(u'|').toStdString();
        if (dismiss) {
            dialog()->dismiss();
        } else {
            QTest::mouseClick(dialog()->action(0), Qt::LeftButton);
        }
        ASSERT_TRUE(spinUntil([&] { return dialog() == nullptr; }));
        // Nothing signals that a deletion did not happen, so the test gives one 100 ms to show
        // before it looks.
        spinFor(100);
        EXPECT_TRUE(alice.folders().folder(folder.id()).has_value());
    }
    QTest::mouseClick(edit.deleteButton(), Qt::LeftButton);
    ASSERT_TRUE(spinUntil([&] { return dialog() && dialog()->isVisible(); }));
    // The second action is the one that deletes; the editor then leaves by itself and uncovers the
    // folders page.
    QTest::mouseClick(dialog()->action(1), Qt::LeftButton);
    ASSERT_TRUE(spinUntil([&] { return !alice.folders().folder(folder.id()).has_value(); }));
    ASSERT_TRUE(spinUntil([&] { return shellOf(root).controller().pages() == QList<HomePage>{FoldersPage{}}; }));
}

} // namespace
} // namespace tazu::test
