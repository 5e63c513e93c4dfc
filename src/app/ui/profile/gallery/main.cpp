/*
 * Turns an output path and three optional settings into one PNG. The options are parsed and
 * checked first, then the theme is fixed, the gallery window is built and grabbed, and the picture
 * is written. A missing path or a bad moment ends with code 2, a file that cannot be written with
 * 1.
 */
#include "app/ui/kit/animation.h"
#include "app/ui/kit/theme_manager.h"
#include "app/ui/profile/gallery/look_gallery.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QCoroTask>
#include <QImage>
#include <QPixmap>

#include <cstdio>
#include <optional>

// Renders every avatar frame and particle effect into one PNG for review:
// tazu-look-gallery --out FILE.png [--rounded] [--dark] [--progress P]
int main(int argc, char **argv) {
    QApplication app(argc, argv);
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("Все рамки аватара и эффекты профиля на одной картинке"));
    parser.addHelpOption();
    const QCommandLineOption out(QStringLiteral("out"), QStringLiteral("Куда записать PNG"), QStringLiteral("FILE"));
    const QCommandLineOption rounded(QStringLiteral("rounded"), QStringLiteral("Скруглённые квадратные аватары"));
    const QCommandLineOption dark(QStringLiteral("dark"), QStringLiteral("Тёмная тема"));
    const QCommandLineOption progress(QStringLiteral("progress"), QStringLiteral("Момент анимации от 0 до 1"),
                                      QStringLiteral("P"), QStringLiteral("0.2"));
    parser.addOptions({out, rounded, dark, progress});
    parser.process(app);
    if (!parser.isSet(out)) {
        std::fprintf(stderr, "галерея: нужен --out FILE.png\n");
        return 2;
    }
    bool ok = false;
    const double moment = parser.value(progress).toDouble(&ok);
    // The range test is negated so that NaN, for which both comparisons are false, is refused as
    // well; 0 and 1 themselves pass.
    if (!ok || !(moment >= 0 && moment <= 1)) {
        std::fprintf(stderr, "галерея: --progress бывает от 0 до 1\n");
        return 2;
    }

    // The fixed themes whatever the desktop prefers.
    tazu::Animation::setReducedMotion(true);
    // The callback finishes without a value, so no desktop preference comes from it and the mode
    // set below is the one given by --dark.
    tazu::ThemeManager theme([]() -> QCoro::Task<std::optional<bool>> { co_return std::nullopt; });
    theme.setMode(parser.isSet(dark) ? tazu::ThemeMode::dark : tazu::ThemeMode::light);
    // The returned window is a temporary that lives until the end of this statement: it exists
    // while it is grabbed, and the image outlives it.
    const QImage image = tazu::showLookGallery(theme, parser.isSet(rounded), moment)->grab().toImage();
    if (!image.save(parser.value(out), "PNG")) {
        std::fprintf(stderr, "галерея: не записывается %s\n", qUtf8Printable(parser.value(out)));
        return 1;
    }
    return 0;
}
