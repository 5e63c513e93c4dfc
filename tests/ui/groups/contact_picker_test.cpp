// The multi-select list of people for a group, over real profiles of the
// stand-in server.

#include "link_world.h"
#include "ui/home/home_screens.h"

#include "app/ui/groups/contact_picker.h"
#include "app/ui/groups/group_contacts.h"
#include "app/ui/widgets/avatar.h"
#include "app/ui/widgets/check_row.h"
#include "app/ui/kit/theme_manager.h"
#include "fixtures/client_services.h"

#include <QPainter>
#include <QTest>
#include <QVBoxLayout>

namespace tazu::test {
namespace {

class ContactPicker : public LinkWorld {};

TEST_F(ContactPicker, TogglesGoToTheOwnerWhoKeepsTheChoice) {
    direct(*alice, *bobby);
    direct(*alice, *carol);
    ClientServices services(*alice);
    QList<qint64> toggled;
    tazu::ContactPicker *picker = nullptr;
    tazu::ContactPicker::Fields fields;
    fields.contacts = groupContacts(alice->chats());
    fields.selected = {idOf(*carol)};
    fields.onToggle = [&](const UserPublic &user) {
        toggled.append(user.id);
        QSet<qint64> chosen = picker->fields().selected;
        if (!chosen.remove(user.id)) {
            chosen.insert(user.id);
        }
        picker->setSelected(chosen);
    };
    tazu::ContactPicker view(services.providers, std::move(fields), host.get());
    picker = &view;
    view.resize(420, 200);
    view.show();
    ASSERT_EQ(view.rows().size(), 2);
    CheckRow *bobRow = view.rows()[0];
    CheckRow *carolRow = view.rows()[1];
    EXPECT_EQ(bobRow->id(), idOf(*bobby));
    EXPECT_EQ(bobRow->title(), QStringLiteral("bobby"));
    EXPECT_EQ(bobRow->note(), QStringLiteral("@bobby"));
    EXPECT_FALSE(bobRow->isChecked());
    EXPECT_TRUE(carolRow->isChecked());
    const auto *face = bobRow->findChild<Avatar *>();
    ASSERT_NE(face, nullptr);
    EXPECT_EQ(face->fields().size, tazu::ContactPicker::kAvatarSize);
    EXPECT_EQ(face->fields().userId, idOf(*bobby));

    QTest::mouseClick(bobRow, Qt::LeftButton);
    EXPECT_EQ(toggled, QList<qint64>{idOf(*bobby)});
    EXPECT_TRUE(bobRow->isChecked());
    EXPECT_EQ(view.fields().selected, (QSet<qint64>{idOf(*bobby), idOf(*carol)}));
    carolRow->setFocus();
    QTest::keyClick(carolRow, Qt::Key_Space);
    EXPECT_EQ(toggled, (QList<qint64>{idOf(*bobby), idOf(*carol)}));
    EXPECT_FALSE(carolRow->isChecked());
    EXPECT_TRUE(shownText(*bobRow).contains(QStringLiteral("@bobby")));

    // An owner that takes the chosen one off the list from within the toggle.
    picker->setSelected({});
    tazu::ContactPicker::Fields shrinking;
    shrinking.contacts = view.fields().contacts;
    tazu::ContactPicker *list = nullptr;
    shrinking.onToggle = [&](const UserPublic &user) {
        QList<UserPublic> rest = list->fields().contacts;
        rest.removeIf([&](const UserPublic &u) { return u.id == user.id; });
        list->setContacts(rest);
    };
    tazu::ContactPicker other(services.providers, std::move(shrinking), host.get());
    list = &other;
    other.resize(420, 200);
    other.show();
    QTest::mouseClick(other.rows()[0], Qt::LeftButton);
    ASSERT_EQ(other.rows().size(), 1);
    EXPECT_EQ(other.rows()[0]->id(), idOf(*carol));
    QTest::mouseClick(other.rows()[0], Qt::LeftButton);
    EXPECT_TRUE(other.rows().isEmpty());
    EXPECT_TRUE(spinUntil([&] { return shownText(other) == other.emptyText(); }));
}

TEST_F(ContactPicker, NobodyToChooseShowsTheDefaultOrTheGivenText) {
    ClientServices services(*alice);
    tazu::ContactPicker::Fields fields;
    tazu::ContactPicker empty(services.providers, fields, host.get());
    empty.resize(420, 200);
    EXPECT_TRUE(empty.rows().isEmpty());
    const QString nobody =
        QStringLiteral("Пока некого позвать: в группу можно добавить тех, с кем у вас уже есть переписка.");
    EXPECT_EQ(empty.emptyText(), nobody);
    EXPECT_EQ(shownText(empty), nobody);

    fields.emptyText = QStringLiteral("Все уже в группе");
    tazu::ContactPicker given(services.providers, fields, host.get());
    given.resize(420, 200);
    EXPECT_EQ(shownText(given), QStringLiteral("Все уже в группе"));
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
    UserPublic longName = fields.contacts[0];
    longName.id = 900010;
    longName.username = QStringLiteral("konstantin_k");
    longName.displayName = QStringLiteral("Константин Константинопольский-Заозёрный");
    longName.online = true;
    fields.contacts.append(longName);
    fields.selected = {idOf(*carol)};
    column->addWidget(new tazu::ContactPicker(root.providers, std::move(fields)));
    column->addStretch();
    sheet->setParent(root.app.home());
    sheet->setGeometry(root.app.home()->rect());
    sheet->show();
    sheet->raise();
    QTest::mouseMove(&root.app, QPoint(5, 5));
    spinFor(500);
    const QImage now = root.app.grab().toImage();
    checkScreen(now, QStringLiteral(TAZU_SOURCE_DIR "/docs/screens/contact-picker-light.png"));
    expectReadable(root.app, now);
}

} // namespace
} // namespace tazu::test
