/*
 * Parses the options, sets up a motionless theme and offline services, then renders the gallery
 * once and saves it as PNG. It never enters the event loop. The exit code is 0 on success, 1 when
 * the image cannot be written and 2 for a missing --out or an unknown density.
 */
#include "app/look/chat_style.h"
#include "app/ui/chat/gallery/chat_gallery.h"
#include "app/ui/chat/gallery/gallery_services.h"
#include "app/ui/kit/animation.h"
#include "app/ui/kit/theme_manager.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QCoroTask>
#include <QImage>
#include <QPixmap>

#include <cstdio>
#include <optional>

// Renders every body of a message bubble into one PNG for review:
// tazu-chat-gallery --out FILE.png [--dark] [--lines] [--density compact|normal|roomy]
int main(int argc, char **argv) {
    QApplication app(argc, argv);
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("Все виды сообщений на одной картинке"));
    parser.addHelpOption();
    const QCommandLineOption out(QStringLiteral("out"), QStringLiteral("Куда записать PNG"), QStringLiteral("FILE"));
    const QCommandLineOption dark(QStringLiteral("dark"), QStringLiteral("Тёмная тема"));
    const QCommandLineOption lines(QStringLiteral("lines"), QStringLiteral("Сообщения строками, без пузырей"));
    const QCommandLineOption density(QStringLiteral("density"), QStringLiteral("Плотность: compact, normal или roomy"),
                                     QStringLiteral("DENSITY"), QStringLiteral("normal"));
    parser.addOptions({out, dark, lines, density});
    // Handles --help and unknown options by itself and exits the process, so the code below sees
    // only known options.
    parser.process(app);
    if (!parser.isSet(out)) {
        std::fprintf(stderr, "галерея: нужен --out FILE.png\n");
        return 2;
    }
    tazu::ChatStyle style;
    style.layout = parser.isSet(lines) ? tazu::ChatLayout::lines : tazu::ChatLayout::bubbles;
    const QString chosen = parser.value(density);
    if (chosen == u"compact") {
        style.density = tazu::MessageDensity::compact;
    } else if (chosen == u"roomy") {
        style.density = tazu::MessageDensity::roomy;
    } else if (chosen != u"normal") {
        std::fprintf(stderr, "галерея: плотность бывает compact, normal или roomy\n");
        return 2;
    }

    // A still picture, in the fixed themes whatever the desktop prefers.
    tazu::Animation::setReducedMotion(true);
    // Reports no system preference; the mode is set explicitly on the next line.
    tazu::ThemeManager theme([]() -> QCoro::Task<std::optional<bool>> { co_return std::nullopt; });
    theme.setMode(parser.isSet(dark) ? tazu::ThemeMode::dark : tazu::ThemeMode::light);
    tazu::GalleryServices services;
    // The window is a temporary that lives until the image is taken, then goes before the services
    // and the theme it uses.
    const QImage image = tazu::showChatGallery(services.providers(), theme, style)->grab().toImage();
    // The format is named, so the file is a PNG whatever its extension.
    if (!image.save(parser.value(out), "PNG")) {
        std::fprintf(stderr, "галерея: не записывается %s\n", qUtf8Printable(parser.value(out)));
        return 1;
    }
    return 0;
}
