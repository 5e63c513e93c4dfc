#include "app/ui/root/qt_russian.h"

#include <QCoreApplication>
#include <QHash>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>

namespace tazu {

namespace {

// Qt names the kinds of files the system knows no name for by these, untranslated in its Russian catalogue.
class FileKindsRussian final : public QTranslator {
public:
    using QTranslator::QTranslator;

    [[nodiscard]] bool isEmpty() const override { return false; }

    [[nodiscard]] QString translate(const char *context, const char *sourceText, const char * /*disambiguation*/,
                                    int /*n*/) const override {
        static const QHash<QByteArray, QString> kinds{
            {"Folder", QStringLiteral("Папка")},   {"File", QStringLiteral("Файл")},
            {"%1 File", QStringLiteral("Файл %1")}, {"Drive", QStringLiteral("Диск")},
            {"Shortcut", QStringLiteral("Ярлык")}, {"Unknown", QStringLiteral("Неизвестно")},
        };
        if (qstrcmp(context, "QAbstractFileIconProvider") != 0) {
            return {};
        }
        return kinds.value(QByteArray(sourceText));
    }
};

} // namespace

void loadQtRussian(QObject &owner) {
    // Installed first, asked last: Qt's catalogue wins where it has a text.
    QCoreApplication::installTranslator(new FileKindsRussian(&owner));
    auto *qt = new QTranslator(&owner);
    if (qt->load(QLocale(QLocale::Russian, QLocale::Russia), QStringLiteral("qtbase"), QStringLiteral("_"),
                 QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
        QCoreApplication::installTranslator(qt);
    }
}

} // namespace tazu
