// Writes the program's icon for the desktop's icon theme from the drawn logo
// (the night style, the tray picture's own): a PNG per size under
// <out>/<size>x<size>/apps/tazu.png and the scalable <out>/scalable/apps/tazu.svg.

#include "app/look/app_icon.h"

#include <QDir>
#include <QImage>
#include <QPainter>
#include <QSvgGenerator>

#include <cstdio>

namespace {

constexpr int kSizes[] = {16, 22, 24, 32, 48, 64, 128, 256, 512};
constexpr int kSvgEdge = 256;

// Returns false if the folder cannot be made or the image cannot be saved.
bool writePng(const QString &root, int size) {
    const QString folder = QStringLiteral("%1/%2x%2/apps").arg(root).arg(size);
    QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
    // A new QImage holds uninitialised pixels, so without this the area around the logo would be
    // noise.
    image.fill(Qt::transparent);
    {
        // The scope ends the painter before the image is saved.
        QPainter painter(&image);
        tazu::paintAppLogo(painter, QRectF(0, 0, size, size), tazu::AppIconStyle::night);
    }
    // mkpath also succeeds when the folder is already there, so a second run overwrites the old
    // icons.
    return QDir().mkpath(folder) && image.save(folder + QStringLiteral("/tazu.png"), "PNG");
}

bool writeSvg(const QString &root) {
    const QString folder = root + QStringLiteral("/scalable/apps");
    // The generator opens its file itself but makes no folders, so this has to come first.
    if (!QDir().mkpath(folder)) {
        return false;
    }
    QSvgGenerator svg;
    svg.setFileName(folder + QStringLiteral("/tazu.svg"));
    svg.setSize(QSize(kSvgEdge, kSvgEdge));
    // With the view box equal to the size, one drawing unit is one pixel and the logo fills the
    // whole 256 by 256 picture.
    svg.setViewBox(QRect(0, 0, kSvgEdge, kSvgEdge));
    svg.setTitle(QStringLiteral("Tazu"));
    QPainter painter;
    // Painting is begun by hand because begin reports a file that cannot be opened.
    if (!painter.begin(&svg)) {
        return false;
    }
    tazu::paintAppLogo(painter, QRectF(0, 0, kSvgEdge, kSvgEdge), tazu::AppIconStyle::night);
    return painter.end();
}

} // namespace

// Stops at the first failure with 1, leaving the sizes already written in place; a wrong argument
// count gives 2.
int main(int argc, char **argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: tazu-icon-gen OUT_FOLDER\n");
        return 2;
    }
    const QString root = QString::fromLocal8Bit(argv[1]);
    for (const int size : kSizes) {
        if (!writePng(root, size)) {
            std::fprintf(stderr, "tazu-icon-gen: cannot write the %d px icon under %s\n", size, argv[1]);
            return 1;
        }
    }
    if (!writeSvg(root)) {
        std::fprintf(stderr, "tazu-icon-gen: cannot write the scalable icon under %s\n", argv[1]);
        return 1;
    }
    return 0;
}
