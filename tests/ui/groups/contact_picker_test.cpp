// The multi-select list of people for a group, over real profiles of the
// stand-in server.

#include "link_world.h"

#include "app/ui/groups/contact_picker.h"
#include "app/ui/groups/group_contacts.h"
#include "app/ui/widgets/avatar.h"
#include "app/ui/widgets/check_row.h"
#include "fixtures/client_services.h"

#include <QTest>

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

} // namespace
} // namespace tazu::test
