// The download-folder picker: its title, and the desktop dialog opened
// without a nested event loop.

#include "app/ui/widgets/download_folder.h"

#include "support/run_sync.h"
#include "util/detached.h"

#include <QApplication>
#include <QFileDialog>
#include <QTest>

#include <gtest/gtest.h>

namespace tazu::test {
namespace {

// A picker passed in takes the place of the desktop dialog, so the title can be read and the
// answer fixed without any window. The chosen path must come back unchanged.
TEST(DownloadFolder, PickerGetsTheTitle) {
    QString asked;
    const FolderPicker picker = [&asked](QWidget *, QString title) -> QCoro::Task<std::optional<QString>> {
        asked = title;
        co_return QStringLiteral("/home/u/Загрузки");
    };
    EXPECT_EQ(runSync(chooseDownloadFolder(nullptr, picker)), QStringLiteral("/home/u/Загрузки"));
    EXPECT_EQ(asked, QStringLiteral("Папка для загрузок Tazu"));
}

// Writes through the pointers only after the picker has answered, so done stays false while the
// dialog is open. Both targets must outlive the coroutine, which is why the test waits for done
// before it returns.
QCoro::Task<void> choose(std::optional<QString> *out, bool *done) {
    auto choosing = chooseDownloadFolder(nullptr);
    *out = co_await std::move(choosing);
    *done = true;
}

TEST(DownloadFolder, DialogPicksFoldersAndCancelGivesNothing) {
    // Starts with a value, so that the empty result at the end shows that cancelling was written
    // here and is not just the initial state.
    std::optional<QString> chosen = QStringLiteral("unset");
    bool done = false;
    startDetached(choose(&chosen, &done), QStringLiteral("папка"));
    QFileDialog *dialog = nullptr;
    ASSERT_TRUE(QTest::qWaitFor([&] {
        // The dialog is not handed to the caller, so it is looked for among the top-level windows
        // on each turn of the wait until it is visible.
        for (QWidget *top : QApplication::topLevelWidgets()) {
            if (auto *found = qobject_cast<QFileDialog *>(top); found && found->isVisible()) {
                dialog = found;
            }
        }
        return dialog != nullptr;
    }));
    EXPECT_FALSE(done) << "the caller waits without a nested loop";
    EXPECT_EQ(dialog->windowTitle(), QStringLiteral("Папка для загрузок Tazu"));
    EXPECT_EQ(dialog->fileMode(), QFileDialog::Directory);
    EXPECT_NE(dialog->windowModality(), Qt::ApplicationModal) << "the rest of the program goes on";
    dialog->reject();
    // The coroutine may resume only once events run again, so chosen is read after done and not
    // straight after reject().
    ASSERT_TRUE(QTest::qWaitFor([&] { return done; }));
    EXPECT_EQ(chosen, std::nullopt);
}

} // namespace
} // namespace tazu::test
