// Picking a file to send directly: the desktop dialog opened without a
// nested event loop, its title, a cancel, and what a chosen file gives.

#include "app/support/test_files.h"
#include "app/ui/p2p/pick_share.h"
#include "util/detached.h"

#include <QApplication>
#include <QFileDialog>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace tazu::test {
namespace {

QCoro::Task<void> pick(std::optional<PickedShare> *out, bool *done) {
    auto picking = pickShare(nullptr);
    *out = co_await std::move(picking);
    *done = true;
}

class PickShare : public ::testing::Test {
protected:
    // Opens the picker and gives its dialog once it shows.
    QFileDialog *open() {
        startDetached(pick(&picked, &done), QStringLiteral("файл"));
        QFileDialog *dialog = nullptr;
        EXPECT_TRUE(QTest::qWaitFor([&] {
            for (QWidget *top : QApplication::topLevelWidgets()) {
                if (auto *found = qobject_cast<QFileDialog *>(top); found && found->isVisible()) {
                    dialog = found;
                }
            }
            return dialog != nullptr;
        }));
        return dialog;
    }

    std::optional<PickedShare> picked = PickedShare{QStringLiteral("unset"), {}, 0, {}};
    bool done = false;
    QTemporaryDir dir;
};

TEST_F(PickShare, DialogCarriesItsTitleAndCancelGivesNothing) {
    QFileDialog *dialog = open();
    ASSERT_TRUE(dialog);
    EXPECT_FALSE(done) << "the caller waits without a nested loop";
    EXPECT_EQ(dialog->windowTitle(), QStringLiteral("Файл — передать напрямую"));
    EXPECT_EQ(dialog->fileMode(), QFileDialog::ExistingFile);
    EXPECT_TRUE(dialog->nameFilters().isEmpty() || dialog->nameFilters() == QStringList{QStringLiteral("All Files (*)")});
    dialog->reject();
    ASSERT_TRUE(QTest::qWaitFor([&] { return done; }));
    EXPECT_EQ(picked.has_value(), false);
}

TEST_F(PickShare, ChosenFileGivesWhatTheShareNeeds) {
    const QString path = dir.filePath(QStringLiteral("Отчёт за год.pdf"));
    ASSERT_TRUE(writeFile(path, QByteArray(12'345, 'r')));
    QFileDialog *dialog = open();
    ASSERT_TRUE(dialog);
    dialog->setDirectory(dir.path());
    dialog->selectFile(path);
    // QFileDialog::accept checks the choice as the Open button does.
    static_cast<QDialog *>(dialog)->accept();
    ASSERT_TRUE(QTest::qWaitFor([&] { return done; }));
    ASSERT_TRUE(picked);
    EXPECT_EQ(picked->path, path);
    EXPECT_EQ(picked->name, QStringLiteral("Отчёт за год.pdf"));
    EXPECT_EQ(picked->size, 12'345);
    EXPECT_EQ(picked->mime, QStringLiteral("application/pdf"));
}

TEST_F(PickShare, FifoIsNotAFileToShare) {
    const QString fifo = dir.filePath(QStringLiteral("pipe"));
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    QFileDialog *dialog = open();
    ASSERT_TRUE(dialog);
    dialog->setDirectory(dir.path());
    dialog->selectFile(fifo);
    // QFileDialog::accept checks the choice as the Open button does.
    static_cast<QDialog *>(dialog)->accept();
    ASSERT_TRUE(QTest::qWaitFor([&] { return done; }));
    EXPECT_FALSE(picked);
}

} // namespace
} // namespace tazu::test
