/*
 * Drives the lock's block of settings as a user would, by clicking its rows and answering its
 * dialogs, and checks the lock, the stored preferences, the visible rows and the snack bar
 * afterwards. The helpers look up the open dialog anew on each call, because one step of a flow
 * may replace the dialog of the step before. Checking and storing a code run asynchronously, so a
 * test spins the event loop until the result is there before it reads it. Tests that need a code
 * to begin with either set it on the lock directly or turn it on through the section.
 */
#include "ui/lock/lock_model_fixture.h"

#include "app/ui/kit/button.h"
#include "app/ui/kit/list_row.h"
#include "app/ui/kit/snack_bar_host.h"
#include "app/ui/kit/switch.h"
#include "app/ui/kit/text_field.h"
#include "app/ui/kit/text_label.h"
#include "app/ui/settings/lock_section.h"
#include "server/support/test_socket.h"
#include "ui/support/screen_checks.h"

#include <QLineEdit>
#include <QVBoxLayout>

namespace tazu::test {
namespace {

// The section is built in the constructor, after the base fixture has made the window and the lock
// it needs. The window is its parent and deletes it.
class LockSectionTest : public LockModelFixture {
protected:
    LockSectionTest() {
        auto *column = new QVBoxLayout(&window);
        section = new LockSection(lock, new TextLabel(QStringLiteral("Код-пароль"), 14), &window);
        column->addWidget(section);
        column->addStretch(1);
        section->show();
    }

    // No open dialog gives an empty list and not a failure, so a wait may poll this while one
    // dialog gives way to the next.
    [[nodiscard]] QList<TextField *> fields() const {
        Dialog *dialog = openDialog();
        return dialog ? dialog->findChildren<TextField *>() : QList<TextField *>();
    }
    // Types into the open dialog's fields and presses its accepting button.
    void answer(const QStringList &texts) {
        // The count tells the steps apart: one field asks for the current code, two ask for a new
        // one. On a mismatch nothing is typed or pressed.
        const QList<TextField *> now = fields();
        ASSERT_EQ(now.size(), texts.size());
        for (qsizetype i = 0; i < texts.size(); ++i) {
            // insert() adds to what is there, and a refused try may have left its text in the
            // field.
            now[i]->input()->clear();
            now[i]->input()->insert(texts[i]);
        }
        QTest::mouseClick(openDialog()->action(1), Qt::LeftButton);
    }
    [[nodiscard]] QString title() const {
        Dialog *dialog = openDialog();
        // Takes the first label the search meets, so the title has to come before the dialog's
        // other labels.
        return dialog ? dialog->findChild<TextLabel *>()->text() : QString();
    }
    // Reads what the bar draws, joined by spaces. A comparison with the whole message therefore
    // also fails if the bar draws further text, such as an action.
    [[nodiscard]] QString snack() {
        QWidget *bar = SnackBarHost::of(window).current();
        if (!bar) {
            return {};
        }
        QStringList texts;
        for (const DrawnText &text : recordTexts(*bar)) {
            texts.append(text.text);
        }
        return texts.join(QLatin1Char(' '));
    }
    void turnOn(const QString &code) {
        QTest::mouseClick(section->enableRow(), Qt::LeftButton);
        answer({code, code});
        // Waiting for the code alone is not enough: a dialog still open would stand in the way of
        // the next click on a row.
        ASSERT_TRUE(waitUntil([&] { return lock.hasCode() && !openDialog(); }, 10000));
    }

    LockSection *section = nullptr;
};

TEST_F(LockSectionTest, TurningOnAsksNoCurrentCode) {
    EXPECT_TRUE(section->enableRow()->isVisible());
    EXPECT_FALSE(section->changeRow()->isVisible());
    QTest::mouseClick(section->enableRow(), Qt::LeftButton);
    EXPECT_EQ(title(), QStringLiteral("Код-пароль"));
    EXPECT_EQ(fields().size(), 2) << "straight to the new code";
    answer({QStringLiteral("2468"), QStringLiteral("2468")});
    ASSERT_TRUE(waitUntil([&] { return lock.hasCode(); }, 10000));
    EXPECT_TRUE(waitUntil([&] { return snack() == QStringLiteral("Код-пароль включён"); }, 5000));
    for (ListRow *row : {section->changeRow(), section->autoLockRow(), section->lockNowRow(), section->disableRow()}) {
        EXPECT_TRUE(row->isVisible()) << row->text().toStdString();
    }
    EXPECT_FALSE(section->enableRow()->isVisible());
    EXPECT_FALSE(lock.locked());
}

TEST_F(LockSectionTest, ChangingAsksTheCurrentCodeAndKeepsItsDialogOnAMiss) {
    // Set on the lock behind the section's back, so the section has to notice it by itself and
    // offer the row clicked next.
    runSync(lock.setCode(QStringLiteral("2468")));
    QTest::mouseClick(section->changeRow(), Qt::LeftButton);
    EXPECT_EQ(title(), QStringLiteral("Нынешний код-пароль"));
    answer({QStringLiteral("1357")});
    // The check runs asynchronously, so the error comes some time after the click. The list is
    // tested first because indexing an empty one is not allowed.
    ASSERT_TRUE(waitUntil([&] { return !fields().isEmpty() && !fields()[0]->error().isEmpty(); }, 10000));
    EXPECT_EQ(fields()[0]->error(), QStringLiteral("Неверный код-пароль"));
    EXPECT_TRUE(fields()[0]->text().isEmpty());
    EXPECT_EQ(title(), QStringLiteral("Нынешний код-пароль"));
    EXPECT_EQ(prefs.lockFails(), 0) << "the section counts no misses";
    answer({QStringLiteral("2468")});
    ASSERT_TRUE(waitUntil([&] { return title() == QStringLiteral("Новый код-пароль"); }, 10000));
    answer({QStringLiteral("97531"), QStringLiteral("97531")});
    ASSERT_TRUE(waitUntil([&] { return snack() == QStringLiteral("Код-пароль сменён"); }, 10000));
    EXPECT_TRUE(runSync(lock.check(QStringLiteral("97531"))));
}

TEST_F(LockSectionTest, TurningOffAsksTheCurrentCodeAndLeavesTheEnableRowAndTheNote) {
    runSync(lock.setCode(QStringLiteral("2468")));
    // Set beforehand so that the check further down proves that turning the code off clears this
    // too.
    prefs.setLockBio(true);
    // Cancelling leaves the code.
    QTest::mouseClick(section->disableRow(), Qt::LeftButton);
    EXPECT_EQ(title(), QStringLiteral("Нынешний код-пароль"));
    QTest::mouseClick(openDialog()->action(0), Qt::LeftButton);
    EXPECT_TRUE(lock.hasCode());
    QTest::mouseClick(section->disableRow(), Qt::LeftButton);
    answer({QStringLiteral("2468")});
    ASSERT_TRUE(waitUntil([&] { return !lock.hasCode(); }, 10000));
    EXPECT_TRUE(waitUntil([&] { return snack() == QStringLiteral("Код-пароль выключен"); }, 5000));
    EXPECT_FALSE(prefs.lockBio());
    EXPECT_TRUE(section->enableRow()->isVisible());
    for (ListRow *row : {section->changeRow(), section->autoLockRow(), section->lockNowRow(), section->disableRow()}) {
        EXPECT_FALSE(row->isVisible()) << row->text().toStdString();
    }
    EXPECT_TRUE(section->findChild<TextLabel *>(QStringLiteral("note"))->isVisible());
}

TEST_F(LockSectionTest, ANewCodeIsAtLeastFourCharactersTypedTwice) {
    struct Case {
        QString first;
        QString second;
        QString error;
    };
    // Each pair breaks one rule only. The first matches but is too short, the others are long
    // enough but differ, the last just in the case of a letter.
    const Case cases[] = {
        {QStringLiteral("123"), QStringLiteral("123"), QStringLiteral("Не короче 4 знаков")},
        {QStringLiteral("12345"), QStringLiteral("12346"), QStringLiteral("Код-пароли не совпадают")},
        {QStringLiteral("abcd"), QStringLiteral("abcD"), QStringLiteral("Код-пароли не совпадают")},
    };
    QTest::mouseClick(section->enableRow(), Qt::LeftButton);
    for (const Case &c : cases) {
        answer({c.first, c.second});
        // Read with no wait: these refusals come within the click, and the same dialog takes the
        // next pair.
        ASSERT_EQ(fields().size(), 2) << "still open";
        EXPECT_EQ(fields()[1]->error(), c.error) << c.first.toStdString();
        EXPECT_FALSE(lock.hasCode());
    }
    // Exactly four, kept as typed.
    const QString code = QStringLiteral(" к 1");
    // Space, letter, space and digit make four characters, while the trimmed form has three. So
    // the length counts the outer space, and the stored code must keep it.
    answer({code, code});
    ASSERT_TRUE(waitUntil([&] { return lock.hasCode(); }, 10000));
    EXPECT_TRUE(runSync(lock.check(code)));
    EXPECT_FALSE(runSync(lock.check(code.trimmed())));
}

TEST_F(LockSectionTest, AutoLockLabelsAndTheChooser) {
    // Four values have wordings of their own; the rest are rounded to minutes, halves away from
    // zero: 90 s is 1.5 and gives 2, 89 s gives 1, and -90 s gives -2.
    const QPair<qint64, const char *> labels[] = {
        {60, "Через 1 минуту вне Tazu"}, {300, "Через 5 минут вне Tazu"}, {3600, "Через 1 час вне Tazu"},
        {18000, "Через 5 часов вне Tazu"}, {600, "Через 10 мин вне Tazu"}, {90, "Через 2 мин вне Tazu"},
        {89, "Через 1 мин вне Tazu"}, {150, "Через 3 мин вне Tazu"}, {0, "Через 0 мин вне Tazu"},
        {-90, "Через -2 мин вне Tazu"}, {-89, "Через -1 мин вне Tazu"},
    };
    for (const auto &[seconds, label] : labels) {
        EXPECT_EQ(LockSection::autoLockLabel(seconds), QString::fromUtf8(label)) << seconds;
    }

    turnOn(QStringLiteral("2468"));
    // 600 is not among the four choices offered, so no row may be checked, yet the subtitle still
    // has to name it.
    prefs.setLockAfter(600);
    lock.setAutoLock(std::chrono::seconds(600));
    EXPECT_EQ(section->autoLockRow()->subtitle(), QStringLiteral("Через 10 мин вне Tazu"));
    QTest::mouseClick(section->autoLockRow(), Qt::LeftButton);
    ASSERT_TRUE(openDialog());
    EXPECT_EQ(title(), QStringLiteral("Автоблокировка"));
    const QList<ListRow *> rows = openDialog()->findChildren<ListRow *>();
    ASSERT_EQ(rows.size(), 4);
    for (ListRow *row : rows) {
        EXPECT_FALSE(row->isChecked()) << row->text().toStdString();
    }
    // Dismissing changes nothing; choosing a row stores its seconds.
    QTest::keyClick(openDialog(), Qt::Key_Escape);
    EXPECT_EQ(prefs.lockAfter(), 600);
    QTest::mouseClick(section->autoLockRow(), Qt::LeftButton);
    // A row's object name ends in its seconds, which finds it whatever its label says.
    auto *hour = openDialog()->findChild<ListRow *>(QStringLiteral("choice3600"));
    ASSERT_TRUE(hour);
    QTest::mouseClick(hour, Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return prefs.lockAfter() == 3600; }, 5000));
    EXPECT_EQ(section->autoLockRow()->subtitle(), QStringLiteral("Через 1 час вне Tazu"));
    QTest::mouseClick(section->autoLockRow(), Qt::LeftButton);
    EXPECT_TRUE(openDialog()->findChild<ListRow *>(QStringLiteral("choice3600"))->isChecked());
}

TEST_F(LockSectionTest, LocksNowAndOffersNoBiometricControl) {
    turnOn(QStringLiteral("2468"));
    QTest::mouseClick(section->lockNowRow(), Qt::LeftButton);
    EXPECT_TRUE(lock.locked());
    EXPECT_TRUE(section->findChildren<Switch *>().isEmpty());
    // findChildren() also returns hidden rows, so a biometric row that is merely not shown would
    // fail here as well.
    for (ListRow *row : section->findChildren<ListRow *>()) {
        EXPECT_FALSE(row->text().startsWith(QStringLiteral("Открывать по"))) << row->text().toStdString();
    }
}

} // namespace
} // namespace tazu::test
