// The file picker opened without a nested event loop.

#include "app/ui/widgets/file_dialog.h"

#include "app/look/tazu_theme.h"
#include "app/ui/kit/theme_manager.h"
#include "util/detached.h"

#include <QApplication>
#include <QFileDialog>
#include <QTest>

#include <gtest/gtest.h>

namespace tazu::test {
namespace {

// Finishes at once without a value, so the theme manager learns no system preference and the mode
// set by hand decides.
QCoro::Task<std::optional<bool>> noPreference() {
    co_return std::nullopt;
}

// `out` has two levels: the outer optional stays empty while the dialog is open, the inner one is
// empty after a cancel. It is written through a reference, so the caller's variable must outlive
// the wait.
QCoro::Task<void> pick(QPointer<QFileDialog> dialog, std::optional<std::optional<QString>> &out) {
    out = co_await chosenInDialog(std::move(dialog));
}

TEST(FileDialogTest, ThePickerTakesTheThemeOfTheWindowItOpensFromAndACancelGivesNone) {
    ThemeManager manager([] { return noPreference(); });
    QWidget window;
    manager.attach(window);
    manager.setMode(ThemeMode::dark);
    // The dialog's parent is a child of the themed window, not the window itself.
    auto *place = new QWidget(&window);
    const QPointer<QFileDialog> dialog(new QFileDialog(place));
    std::optional<std::optional<QString>> picked;
    startDetached(pick(dialog, picked), QStringLiteral("выбор файла"));
    // Checked with no event loop turn in between: the dialog must already be up when startDetached
    // returns.
    ASSERT_TRUE(dialog && dialog->isVisible());
    const QColor surface = QColor::fromRgba(TazuTheme::dark().scheme.surface);
    EXPECT_EQ(dialog->palette().color(QPalette::Window), surface) << "a dark picker in the dark theme";
    EXPECT_EQ(dialog->palette().color(QPalette::Base), surface);

    dialog->reject();
    ASSERT_TRUE(QTest::qWaitFor([&] { return picked.has_value(); }));
    EXPECT_FALSE(*picked);
}

} // namespace
} // namespace tazu::test
