// The toolkit's own texts in the Russian interface.

#include "app/ui/root/qt_russian.h"

#include <QCoreApplication>

#include <gtest/gtest.h>

namespace tazu::test {
namespace {

TEST(QtRussianTest, TheFilePickersTextsAreRussian) {
    struct Case {
        const char *context;
        const char *text;
        const char *disambiguation;
        QString russian;
    };
    // Qt's catalogue, and the kinds of files it leaves in English.
    const Case cases[] = {
        {"QFileDialog", "Open", nullptr, QStringLiteral("Открыть")},
        {"QFileSystemModel", "Name", nullptr, QStringLiteral("Имя")},
        {"QAbstractFileIconProvider", "Folder", "All other platforms", QStringLiteral("Папка")},
        {"QAbstractFileIconProvider", "%1 File", nullptr, QStringLiteral("Файл %1")},
    };
    {
        QObject owner;
        loadQtRussian(owner);
        for (const Case &c : cases) {
            EXPECT_EQ(QCoreApplication::translate(c.context, c.text, c.disambiguation), c.russian) << c.text;
        }
    }
    EXPECT_EQ(QCoreApplication::translate("QFileDialog", "Open"), QStringLiteral("Open")) << "gone with its owner";
}

} // namespace
} // namespace tazu::test
