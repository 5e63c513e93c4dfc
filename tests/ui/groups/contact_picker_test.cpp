// The multi-select list of people for a group, over real profiles of the
// stand-in server.

#include "link_world.h"
#include "ui/groups/picker_rows.h"
#include "ui/home/home_screens.h"

#include "app/ui/groups/contact_picker.h"
#include "app/ui/groups/group_contacts.h"
#include "app/ui/kit/checkbox.h"
#include "app/ui/kit/theme_manager.h"
#include "app/ui/widgets/avatar.h"
#include "app/ui/widgets/check_row.h"
#include "fixtures/client_services.h"
#include "fixtures/offline_services.h"

#include <QPainter>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <QVBoxLayout>

namespace tazu::test {
namespace {

// The fixture has the name of the widget it tests and hides it inside this namespace, which is why
// the widget is written tazu::ContactPicker throughout.
class ContactPicker : public LinkWorld {
protected:
    // The texts drawn in a row.
    static QStringList rowTexts(tazu::ContactPicker &view, int index) {
        QStringList texts;
        for (const DrawnText &t : recordTexts(view)) {
            // A text belongs to the row that holds the centre of its box, so a box that reaches a
            // little over the row's edge still counts, and for one row only.
            if (view.rowRect(index).contains(t.box.center().toPoint())) {
                texts << t.text;
            }
        }
        return texts;
    }
};

TEST_F(ContactPicker, TogglesGoToTheOwnerWhoKeepsTheChoice) {
    direct(*alice, *bobby);
    direct(*alice, *carol);
    ClientServices services(*alice);
    QList<qint64> toggled;
    // The toggle needs the picker, but the fields that carry it are handed over before the picker
    // exists. The pointer is therefore captured by reference and filled in right after
    // construction, before any click.
    tazu::ContactPicker *picker = nullptr;
    tazu::ContactPicker::Fields fields;
    fields.contacts = groupContacts(alice->chats());
    fields.selected = {idOf(*carol)};
    fields.onToggle = [&](const UserPublic &user) {
        toggled.append(user.id);
        // Works on a copy and hands the whole set back. remove() returns false for an id that was
        // not there, which turns the call into a flip: from {carol}, a toggle of bobby gives
        // {bobby, carol}, and a toggle of carol then gives {bobby}.
        QSet<qint64> chosen = picker->fields().selected;
        if (!chosen.remove(user.id)) {
            chosen.insert(user.id);
        }
        picker->setSelected(chosen);
    };
    // The fields are moved into the picker, so from here on they are read through view.fields().
    tazu::ContactPicker view(services.providers, std::move(fields), host.get());
    picker = &view;
    view.resize(420, 200);
    view.show();
    ASSERT_EQ(view.fields().contacts.size(), 2);
    EXPECT_EQ(view.fields().contacts[0].id, idOf(*bobby));
    EXPECT_EQ(view.fields().contacts[1].id, idOf(*carol));
    // Avatars need not exist as soon as the picker is shown; events have to run until both rows
    // have theirs.
    ASSERT_TRUE(spinUntil([&] { return view.avatarOf(idOf(*bobby)) && view.avatarOf(idOf(*carol)); }));
    const QStringList drawn = rowTexts(view, 0);
    EXPECT_TRUE(drawn.contains(QStringLiteral("bobby")));
    EXPECT_TRUE(drawn.contains(QStringLiteral("@bobby")));
    EXPECT_FALSE(drawn.contains(QStringLiteral("@carol"))) << drawn.join(QLatin1Char(' ')).toStdString();
    EXPECT_FALSE(tickedContact(view, idOf(*bobby)));
    EXPECT_TRUE(tickedContact(view, idOf(*carol)));
    const Avatar *face = view.avatarOf(idOf(*bobby));
    EXPECT_EQ(face->fields().size, tazu::ContactPicker::kAvatarSize);
    EXPECT_EQ(face->fields().userId, idOf(*bobby));
    EXPECT_TRUE(view.rowRect(0).contains(face->geometry()));

    // The click only reports bobby. His tick appears because the owner's callback answers with
    // setSelected.
    QTest::mouseClick(&view, Qt::LeftButton, {}, view.rowRect(0).center());
    EXPECT_EQ(toggled, QList<qint64>{idOf(*bobby)});
    EXPECT_TRUE(tickedContact(view, idOf(*bobby)));
    EXPECT_EQ(view.fields().selected, (QSet<qint64>{idOf(*bobby), idOf(*carol)}));
    // The keys go on from the clicked row.
    view.setFocus();
    QTest::keyClick(&view, Qt::Key_Down);
    EXPECT_EQ(view.current(), 1);
    QTest::keyClick(&view, Qt::Key_Space);
    EXPECT_EQ(toggled, (QList<qint64>{idOf(*bobby), idOf(*carol)}));
    EXPECT_FALSE(tickedContact(view, idOf(*carol)));
    QTest::keyClick(&view, Qt::Key_Down);
    EXPECT_EQ(view.current(), 1) << "the last row stays current";
    // Up returns to row 0 and Return toggles just as Space does, so bobby, chosen by the click, is
    // now let go.
    QTest::keyClick(&view, Qt::Key_Up);
    QTest::keyClick(&view, Qt::Key_Return);
    EXPECT_EQ(toggled, (QList<qint64>{idOf(*bobby), idOf(*carol), idOf(*bobby)}));
    EXPECT_FALSE(tickedContact(view, idOf(*bobby)));

    // An owner that takes the chosen one off the list from within the toggle.
    picker->setSelected({});
    tazu::ContactPicker::Fields shrinking;
    shrinking.contacts = view.fields().contacts;
    tazu::ContactPicker *list = nullptr;
    // Runs while the picker is still handling the click. `user` is read only before setContacts,
    // which replaces the list held by the picker, and the rest is worked out on a copy.
    shrinking.onToggle = [&](const UserPublic &user) {
        QList<UserPublic> rest = list->fields().contacts;
        rest.removeIf([&](const UserPublic &u) { return u.id == user.id; });
        list->setContacts(rest);
    };
    tazu::ContactPicker other(services.providers, std::move(shrinking), host.get());
    list = &other;
    other.resize(420, 200);
    other.show();
    QTest::mouseClick(&other, Qt::LeftButton, {}, other.rowRect(0).center());
    ASSERT_EQ(other.fields().contacts.size(), 1);
    EXPECT_EQ(other.fields().contacts[0].id, idOf(*carol));
    // Waits for both halves of the change: the avatar of the removed contact must go, and the one
    // that stays must have its own.
    ASSERT_TRUE(spinUntil([&] { return !other.avatarOf(idOf(*bobby)) && other.avatarOf(idOf(*carol)); }));
    EXPECT_TRUE(other.rowRect(0).contains(other.avatarOf(idOf(*carol))->geometry())) << "carol moved up";
    // The same spot now belongs to carol, so this second click empties the list from within the
    // toggle as well.
    QTest::mouseClick(&other, Qt::LeftButton, {}, other.rowRect(0).center());
    EXPECT_TRUE(other.fields().contacts.isEmpty());
    // With no rows left the picker falls back to its empty text and holds no avatars.
    EXPECT_TRUE(spinUntil([&] { return shownText(other) == other.emptyText(); }));
    EXPECT_EQ(other.liveAvatars(), 0);
}

TEST_F(ContactPicker, NobodyToChooseShowsTheDefaultOrTheGivenText) {
    ClientServices services(*alice);
    // Passed by copy here and not moved, since the second picker below reuses these fields with a
    // text of its own.
    tazu::ContactPicker::Fields fields;
    tazu::ContactPicker empty(services.providers, fields, host.get());
    empty.resize(420, 200);
    EXPECT_EQ(empty.liveAvatars(), 0);
    EXPECT_GT(empty.sizeHint().height(), 0) << "as tall as its text";
    const QString nobody =
        QStringLiteral("Пока некого позвать: в группу можно добавить тех, с кем у вас уже есть переписка.");
    EXPECT_EQ(empty.emptyText(), nobody);
    EXPECT_EQ(shownText(empty), nobody);

    fields.emptyText = QStringLiteral("Все уже в группе");
    tazu::ContactPicker given(services.providers, fields, host.get());
    given.resize(420, 200);
    EXPECT_EQ(shownText(given), QStringLiteral("Все уже в группе"));
}

TEST(ContactPickerRows, OnlyRowsOnScreenHoldAvatarsAndTicks) {
    constexpr int kContacts = 2000;
    constexpr int kViewHeight = 600;
    constexpr qint64 kFirst = 100;
    // The ids run from 100 to 2099.
    constexpr qint64 kLast = kFirst + kContacts - 1;
    OfflineServices services;
    QScrollArea scroll;
    // The scroll area gives the picker its own width but lets it grow as tall as its rows ask,
    // which is what makes it scroll.
    scroll.setWidgetResizable(true);
    tazu::ContactPicker::Fields fields;
    for (int i = 0; i < kContacts; ++i) {
        UserPublic contact;
        contact.id = kFirst + i;
        contact.username = QStringLiteral("user%1").arg(i);
        contact.displayName = QStringLiteral("Контакт %1").arg(i);
        // Contacts with an even index are online, so the first two rows show one avatar with the
        // dot and one without.
        contact.online = i % 2 == 0;
        fields.contacts.append(contact);
    }
    // The chosen contact is the very last, far off screen at first, so its tick must come from the
    // stored choice when the row is reached.
    fields.selected = {kLast};
    QList<qint64> toggled;
    // This owner notes the toggle but never calls setSelected; the last check of the test depends
    // on that.
    fields.onToggle = [&](const UserPublic &user) { toggled.append(user.id); };
    // setWidget makes the scroll area the owner of the picker. The services are declared before
    // the scroll area and so outlive both.
    auto *picker = new tazu::ContactPicker(services.providers, std::move(fields));
    scroll.setWidget(picker);
    scroll.resize(420, kViewHeight);
    scroll.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&scroll));
    // The division rounds down, and a scrolled view can cut one row at the top and another at the
    // bottom. Were a row 50 px high, that would be 12 + 2 = 14.
    const int onScreen = kViewHeight / CheckRow::kRowHeight + 2;
    const auto heldAtMost = [&](qsizetype most) {
        // The picker's own count is checked against the child widgets that really exist, so a row
        // dropped from the count but still alive would show up.
        EXPECT_LE(picker->liveAvatars(), most);
        EXPECT_LE(picker->findChildren<Avatar *>().size(), most);
        EXPECT_LE(picker->findChildren<Checkbox *>().size(), most);
    };
    ASSERT_TRUE(QTest::qWaitFor([&] { return picker->liveAvatars() > 0; }));
    heldAtMost(onScreen);
    ASSERT_NE(picker->avatarOf(kFirst), nullptr);
    EXPECT_TRUE(picker->avatarOf(kFirst)->fields().online) << "with its online dot";
    EXPECT_FALSE(picker->avatarOf(kFirst + 1)->fields().online);
    // A contact whose row is off screen has no avatar, and the lookup returns null.
    EXPECT_EQ(picker->avatarOf(kLast), nullptr);

    // The arrow keys scroll the row they reach into view.
    constexpr int kReach = 15;
    // Sixteen presses for row 15: the first one goes from no current row to row 0.
    for (int i = 0; i <= kReach; ++i) {
        QTest::keyClick(picker, Qt::Key_Down);
    }
    EXPECT_EQ(picker->current(), kReach);
    EXPECT_GT(scroll.verticalScrollBar()->value(), 0);
    // The row's bottom edge is mapped into the viewport, so the row must be visible down to its
    // last pixel and not merely touched.
    EXPECT_LE(picker->mapTo(scroll.viewport(), picker->rowRect(kReach).bottomLeft()).y(), scroll.viewport()->height());
    ASSERT_TRUE(QTest::qWaitFor([&] { return picker->avatarOf(kFirst + kReach) != nullptr; }));
    QTest::keyClick(picker, Qt::Key_Space);
    // Row 15 holds id 100 + 15 = 115.
    EXPECT_EQ(toggled, QList<qint64>{kFirst + kReach});

    scroll.verticalScrollBar()->setValue(scroll.verticalScrollBar()->maximum());
    ASSERT_TRUE(QTest::qWaitFor([&] { return picker->avatarOf(kLast) != nullptr; }));
    EXPECT_EQ(picker->avatarOf(kFirst), nullptr);
    // Gives the event loop time to delete widgets that were put off for later, as findChildren
    // would still count them.
    QTest::qWait(50);
    heldAtMost(onScreen);
    EXPECT_TRUE(tickedContact(*picker, kLast));
    clickContact(*picker, kLast);
    EXPECT_EQ(toggled, (QList<qint64>{kFirst + kReach, kLast}));
    // The click was reported, but the owner left the selection alone, so the tick must not change
    // by itself.
    EXPECT_TRUE(tickedContact(*picker, kLast)) << "the owner keeps the choice";
}

// A sheet as an owner would show the picker: on the theme's surface.
class PickerSheet final : public QWidget {
protected:
    void paintEvent(QPaintEvent *) override {
        QPainter(this).fillRect(rect(), QColor::fromRgba(ThemeManager::of(this).scheme.surface));
    }
};

// docs/screens/contact-picker-light.png (written under Xvfb when
// TAZU_WRITE_SCREENS is set): three people, one chosen, one online. White
// initials on the avatars' fixed gradients are exempt from the contrast check.
TEST_F(ContactPicker, Screen) {
    direct(*alice, *bobby);
    direct(*alice, *carol);
    alice->setThemeMode(ThemeMode::light);
    Root root(*alice);
    root.app.resize(420, 400);
    auto *sheet = new PickerSheet;
    auto *column = new QVBoxLayout(sheet);
    column->setContentsMargins(0, 8, 0, 8);
    tazu::ContactPicker::Fields fields;
    fields.contacts = groupContacts(alice->chats());
    // Copies the first contact and changes its id, since choices and avatars are looked up by id
    // and two rows with the same one could not be told apart. This needs at least one contact in
    // the list.
    UserPublic longName = fields.contacts[0];
    longName.id = 900010;
    longName.username = QStringLiteral("konstantin_k");
    longName.displayName = QStringLiteral("Константин Константинопольский-Заозёрный");
    longName.online = true;
    fields.contacts.append(longName);
    fields.selected = {idOf(*carol)};
    column->addWidget(new tazu::ContactPicker(root.providers, std::move(fields)));
    column->addStretch();
    // Giving a widget a new parent hides it, so show() has to come after this; raise() then puts
    // the sheet above what the home screen already holds.
    sheet->setParent(root.app.home());
    sheet->setGeometry(root.app.home()->rect());
    sheet->show();
    sheet->raise();
    // Parks the pointer at a fixed point, so that no hover effect differs from one run to the
    // next.
    QTest::mouseMove(&root.app, QPoint(5, 5));
    // Lets avatars and running transitions settle before the picture is taken.
    spinFor(500);
    const QImage now = root.app.grab().toImage();
    checkScreen(now, QStringLiteral(TAZU_SOURCE_DIR "/docs/screens/contact-picker-light.png"));
    expectReadable(root.app, now);
}

} // namespace
} // namespace tazu::test
