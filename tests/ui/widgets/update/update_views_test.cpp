// The update banner, the update section and the release notes, under the
// offscreen platform over a real update check.

#include "ui/widgets/update/update_views_world.h"

#include "app/prefs.h"
#include "app/ui/kit/button.h"
#include "app/ui/kit/dialog.h"
#include "app/ui/kit/icon_button.h"
#include "app/ui/kit/spinner.h"
#include "app/ui/kit/text_label.h"
#include "app/ui/widgets/update/release_notes.h"
#include "app/ui/widgets/update/update_banner.h"
#include "app/ui/widgets/update/update_section.h"
#include "ui/root/root_fixture.h"
#include "ui/support/screen_checks.h"
#include "util/detached.h"

#include <QApplication>
#include <QTest>

namespace tazu::test {
namespace {

TEST(UpdateViewsNotes, Items) {
    // The cases fix these rules: a line without a dash joins the item before it with a space, or
    // starts an item when there is none; blank lines yield nothing; outer spaces go, but after the
    // dash just one space is dropped, so a second one stays in the item.
    const struct {
        const char *notes;
        QStringList items;
    } cases[] = {
        {"- Папки\nв тёмной теме\n- Поиск", {QStringLiteral("Папки в тёмной теме"), QStringLiteral("Поиск")}},
        {"Исправления\n- Поиск", {QStringLiteral("Исправления"), QStringLiteral("Поиск")}},
        {"  - Звонки  \n\n   \n-  Отступ", {QStringLiteral("Звонки"), QStringLiteral(" Отступ")}},
        {"  \n\n \t\n", {}},
        {"", {}},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(releaseNoteItems(QString::fromUtf8(c.notes)), c.items) << c.notes;
    }
}

class UpdateViews : public UpdateViewsWorld {};

// The texts a banner shows, each line as drawn.
QStringList texts(QWidget &widget) {
    QStringList out;
    for (const DrawnText &t : recordTexts(widget)) {
        out.append(t.text);
    }
    return out;
}

// Both banners watch one update model. The flag passed to the constructor makes the compact kind,
// which has its close button hidden and stays up after the full one is dismissed.
TEST_F(UpdateViews, TheSignInBannerShowsAnUpdateDismissedInTheChatList) {
    auto *full = new UpdateBanner(updates(), false, window.get());
    auto *compact = new UpdateBanner(updates(), true, window.get());
    column->addWidget(full);
    column->addWidget(compact);
    window->resize(420, 400);
    window->show();
    // isVisibleTo asks whether the banner itself is hidden inside the window; before a release is
    // found both must be.
    EXPECT_FALSE(full->isVisibleTo(window.get()));
    EXPECT_FALSE(compact->isVisibleTo(window.get()));

    found();
    ASSERT_TRUE(full->isVisibleTo(window.get()));
    EXPECT_TRUE(compact->isVisibleTo(window.get()));
    auto *close = full->findChild<IconButton *>(QStringLiteral("updateDismiss"));
    ASSERT_TRUE(close && close->isVisibleTo(full));
    EXPECT_FALSE(compact->findChild<IconButton *>(QStringLiteral("updateDismiss"))->isVisibleTo(compact));
    // found() publishes release 0.41.0 with a linux entry of 0.40.2, and the banner names the
    // entry's version.
    EXPECT_TRUE(texts(*full).contains(QStringLiteral("Вышла версия 0.40.2")));

    QTest::mouseClick(close, Qt::LeftButton);
    EXPECT_FALSE(full->isVisibleTo(window.get()));
    EXPECT_TRUE(compact->isVisibleTo(window.get()));
    // What is stored is the dismissed version, not a plain yes or no.
    EXPECT_EQ(client->prefs().updateDismissed(), QStringLiteral("0.40.2"));
}

// Beside the download the signed file and its digest, to compare with the
// download page's; nothing while there is no update.
TEST_F(UpdateViews, TheBannerAndTheSectionShowTheSignedFileAndItsDigest) {
    auto *banner = new UpdateBanner(updates(), false, window.get());
    auto *section = new UpdateSection(updates(), window.get());
    column->addWidget(banner);
    column->addWidget(section);
    window->resize(420, 600);
    window->show();
    auto *sectionFile = section->findChild<TextLabel *>(QStringLiteral("updateFile"));
    ASSERT_NE(sectionFile, nullptr);
    // The label exists from the start and is merely hidden, so it can be looked up before a
    // release is found.
    EXPECT_FALSE(sectionFile->isVisibleTo(section));
    found();
    // The expected digest is 64 times the letter a, shown as four groups of 16 with spaces between
    // them.
    const QString group(16, QLatin1Char('a'));
    const QString line = QStringLiteral("Файл tazu-linux.tar.gz, SHA-256: ") + QStringList(4, group).join(u' ');
    for (QWidget *view : {static_cast<QWidget *>(banner), static_cast<QWidget *>(section)}) {
        auto *file = view->findChild<TextLabel *>(QStringLiteral("updateFile"));
        ASSERT_NE(file, nullptr);
        EXPECT_TRUE(file->isVisibleTo(view));
        EXPECT_EQ(file->text(), line);
    }
}

// The same over the real screens: dismissed in the chat list, the update
// still shows on the sign-in screen after a logout.
TEST_F(UpdateViews, InTheProgramTheDismissalHidesOnlyTheChatListBanner) {
    TazuClient &alice = registered(slot(), QStringLiteral("alice_u"));
    Root root(alice);
    root.app.resize(1000, 700);
    publishSigned(http(), "0.41.0", "0.40.2");
    runSync(alice.updates().check(false));
    UpdateBanner *full = nullptr;
    // The banner is looked up anew on each try, as it may not exist yet; `full` keeps the last one
    // found for the click below.
    ASSERT_TRUE(spinUntil([&] {
        full = root.app.findChild<UpdateBanner *>(QStringLiteral("updateBanner"));
        return full && full->isVisibleTo(&root.app);
    }));
    QTest::mouseClick(full->findChild<IconButton *>(QStringLiteral("updateDismiss")), Qt::LeftButton);
    EXPECT_FALSE(full->isVisibleTo(&root.app));

    runSync(alice.logout());
    ASSERT_TRUE(spinUntil([&] {
        // After the logout the banner to look for has another object name, that of the compact
        // kind.
        auto *compact = root.app.findChild<UpdateBanner *>(QStringLiteral("compactUpdateBanner"));
        return compact && compact->isVisibleTo(&root.app);
    }));
}

TEST_F(UpdateViews, AFailedCheckKeepsTheBannerWithItsErrorAndNoCloseButton) {
    auto *full = new UpdateBanner(updates(), false, window.get());
    column->addWidget(full);
    window->show();
    found();
    // Removes the published releases from the server, so the next check fails although an update
    // was found before.
    ASSERT_EQ(http().control(QStringLiteral("DELETE"), QStringLiteral("/control/releases")).status, 200);
    runSync(updates().check(false));
    ASSERT_TRUE(full->isVisibleTo(window.get()));
    EXPECT_FALSE(full->findChild<IconButton *>(QStringLiteral("updateDismiss"))->isVisibleTo(full));
    const QList<DrawnText> drawn = recordTexts(*full);
    // The line is searched among the drawn texts, not read from a label, because its colour as
    // painted matters too.
    const auto status = std::find_if(drawn.begin(), drawn.end(), [](const DrawnText &t) {
        return t.text == QStringLiteral("На сервере пока нет списка версий");
    });
    // Must stop the test here: the next line dereferences the iterator.
    ASSERT_NE(status, drawn.end());
    // Both sides go through rgb(), so alpha plays no part in the comparison.
    EXPECT_EQ(status->colour.rgb(), QColor(ThemeManager::of(full).scheme.error).rgb());
}

TEST_F(UpdateViews, WhileCheckingTheSectionSpinsAndCannotCheckAgain) {
    auto *section = new UpdateSection(updates(), window.get());
    column->addWidget(section);
    window->show();
    auto *status = find<TextLabel>("updateStatus");
    auto *check = find<Button>("updateCheck");
    auto *spinner = find<Spinner>("updateSpinner");
    EXPECT_EQ(status->text(), QStringLiteral("Версия"));
    EXPECT_FALSE(spinner->isVisibleTo(section));

    // Published without found(), which would run the check itself and leave no checking stage to
    // look at.
    publishSigned(http());
    // Holds back one answer for 400 ms, long enough to look at the section while the check is
    // still running.
    control(QStringLiteral("/control/delay"),
            Json{{"method", "GET"}, {"path", "/releases/version.json"}, {"ms", 400}, {"count", 1}});
    QTest::mouseClick(check, Qt::LeftButton);
    // No events are processed after the click, so the stage, the text, the spinner and the
    // disabled button must all change within the click itself.
    EXPECT_EQ(updates().stage(), UpdateStage::checking);
    EXPECT_EQ(status->text(), QStringLiteral("Проверяю…"));
    EXPECT_TRUE(spinner->isVisibleTo(section));
    EXPECT_FALSE(check->isEnabled());

    ASSERT_TRUE(spinUntil([&] { return updates().stage() != UpdateStage::checking; }));
    EXPECT_EQ(status->text(), QStringLiteral("Скачайте новый архив и распакуйте его на место старого"));
    EXPECT_FALSE(spinner->isVisibleTo(section));
    EXPECT_TRUE(check->isEnabled());
    EXPECT_TRUE(find<Button>("updateNotes")->isVisibleTo(section));
    EXPECT_TRUE(find<Button>("updateDownload")->isVisibleTo(section));
}

TEST_F(UpdateViews, TheButtonsWrapWhenTheSectionIsNarrow) {
    auto *section = new UpdateSection(updates(), window.get());
    // Without margins the section is as wide as the window, which is why heightForWidth(300) below
    // fits a window 300 wide.
    column->setContentsMargins(0, 0, 0, 0);
    column->addWidget(section);
    found();
    auto *check = find<Button>("updateCheck");
    auto *download = find<Button>("updateDownload");
    window->resize(700, 200);
    window->show();
    // Lets the layout take the new size before any geometry is read; the same holds after the
    // second resize.
    QApplication::processEvents();
    // Equal vertical centres mean one row. In the narrow window the download button must instead
    // start below the bottom of the check button.
    EXPECT_EQ(download->geometry().center().y(), check->geometry().center().y());

    window->resize(300, 300);
    QApplication::processEvents();
    EXPECT_GT(download->geometry().top(), check->geometry().bottom());
    EXPECT_LE(section->geometry().bottom(), window->height());
    // The wrapped row needs more height, and the section must have been given at least what it
    // asks for at this width.
    EXPECT_GE(section->height(), section->heightForWidth(300));
}

TEST_F(UpdateViews, WithNothingFoundTheSubtitleReadsVersion) {
    auto *section = new UpdateSection(updates(), window.get());
    column->addWidget(section);
    auto *status = find<TextLabel>("updateStatus");
    EXPECT_EQ(status->text(), QStringLiteral("Версия"));
    EXPECT_FALSE(find<Button>("updateNotes")->isVisibleTo(section));
    EXPECT_FALSE(find<Button>("updateDownload")->isVisibleTo(section));

    // A silent failure from idle changes nothing on screen.
    testing::internal::CaptureStderr();
    // No release has been published, so this check and the one below both fail. With true the
    // failure leaves the stage idle and the subtitle muted; with false the error is shown.
    runSync(updates().check(true));
    (void)testing::internal::GetCapturedStderr();
    EXPECT_EQ(updates().stage(), UpdateStage::idle);
    EXPECT_EQ(status->text(), QStringLiteral("Версия"));
    EXPECT_EQ(status->tone(), TextLabel::Tone::muted);

    runSync(updates().check(false));
    EXPECT_EQ(status->text(), QStringLiteral("На сервере пока нет списка версий"));
    EXPECT_EQ(status->tone(), TextLabel::Tone::error);
}

TEST_F(UpdateViews, WhatsNewTitlesTheDialogWithTheManifestsVersion) {
    auto *banner = new UpdateBanner(updates(), false, window.get());
    column->addWidget(banner);
    window->resize(700, 600);
    window->show();
    // The two versions differ on purpose: the banner must show 0.40.2 from the linux entry, the
    // dialog's title 0.41.0 from the manifest.
    found("0.41.0", "0.40.2");
    EXPECT_TRUE(texts(*banner).contains(QStringLiteral("Вышла версия 0.40.2")));

    QTest::mouseClick(banner->findChild<Button *>(QStringLiteral("updateNotes")), Qt::LeftButton);
    // A QPointer turns null once the dialog is deleted, which is what the wait at the end of the
    // test relies on.
    QPointer<Dialog> dialog = window->findChild<Dialog *>(QStringLiteral("releaseNotes"));
    ASSERT_TRUE(dialog);
    const QStringList shown = texts(*dialog);
    EXPECT_TRUE(shown.contains(QStringLiteral("Что нового в 0.41.0")));
    EXPECT_TRUE(shown.contains(QStringLiteral("Тёмные папки")));
    EXPECT_TRUE(shown.contains(QStringLiteral("Быстрее поиск")));
    QTest::mouseClick(dialog->action(0), Qt::LeftButton);
    ASSERT_TRUE(spinUntil([&] { return dialog.isNull(); }, 3000));
}

TEST_F(UpdateViews, NotesAndTitlesAreDrawnAsPlainText) {
    window->resize(700, 600);
    window->show();
    ReleaseManifest manifest;
    // Version, title and notes all carry markup. Were any of them drawn as rich text, its tags
    // would be missing from the recorded texts.
    manifest.version = QStringLiteral("<i>1.0</i>");
    manifest.title = QStringLiteral("<b>Жирный</b>");
    manifest.notes = QStringLiteral("- <img src=x> и <a href=y>ссылка</a>");
    // Started detached, so the test goes on while the dialog is open and can read it.
    startDetached(showReleaseNotes(window.get(), manifest), QStringLiteral("что нового"));
    auto *dialog = window->findChild<Dialog *>(QStringLiteral("releaseNotes"));
    ASSERT_TRUE(dialog);
    // Runs of one script may be drawn apart; joined they must read as given.
    const QString shown = texts(*dialog).join(QString());
    EXPECT_TRUE(shown.contains(QStringLiteral("Что нового в <i>1.0</i>"))) << shown.toStdString();
    EXPECT_TRUE(shown.contains(QStringLiteral("<b>Жирный</b>")));
    EXPECT_TRUE(shown.contains(QStringLiteral("<img src=x> и <a href=y>ссылка</a>")));
    dialog->dismiss();
}

} // namespace
} // namespace tazu::test
