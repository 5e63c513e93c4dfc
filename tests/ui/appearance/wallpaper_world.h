#pragma once

#include "app/look/appearance/temp_data_home.h"
#include "support/run_sync.h"

#include "app/look/wallpaper_store.h"
#include "app/media/mpv_loader.h"
#include "app/ui/widgets/wallpaper/file_wallpaper.h"
#include "app/ui/widgets/wallpaper/gradient_painter.h"
#include "app/ui/widgets/wallpaper/wallpaper_view.h"

#include <QBuffer>
#include <QImage>
#include <QPainter>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>

namespace tazu::test {

// Wallpapers on screen at a known size, their files in a store of the test's own.
class WallpaperWorld : public ::testing::Test {
protected:
    static constexpr int kLoadMs = 10000;

    TempDataHome home;
    MpvLoader loader;

    static QString store(const QByteArray &bytes, const QString &mime) {
        return runSync(WallpaperStore::save(bytes, mime));
    }

    static QByteArray png(const QImage &image) {
        QByteArray bytes;
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::WriteOnly);
        image.save(&buffer, "PNG");
        return bytes;
    }

    // A picture of square blocks, each its own colour (up to 32 across and
    // down), so that every place of it can be told from a pixel near its middle.
    static QImage blocks(QSize size, int block = 20) {
        QImage image(size, QImage::Format_RGB32);
        for (int y = 0; y < size.height(); ++y) {
            for (int x = 0; x < size.width(); ++x) {
                image.setPixel(x, y, qRgb((x / block) * 8 % 256, (y / block) * 8 % 256, 128));
            }
        }
        return image;
    }

    // A file wallpaper of `bytes` with the given look.
    Wallpaper pictureWallpaper(const QByteArray &bytes, const QString &mime = QStringLiteral("image/png")) {
        Wallpaper w;
        w.file = store(bytes, mime);
        w.mime = mime;
        return w;
    }

    // The view shown at `size`, its file loaded.
    std::unique_ptr<WallpaperView> show(const Wallpaper &wallpaper, QSize size, bool thumbnail = false) {
        auto view = std::make_unique<WallpaperView>(loader, wallpaper, thumbnail);
        view->resize(size);
        view->show();
        if (auto *file = qobject_cast<FileWallpaper *>(view->content())) {
            EXPECT_TRUE(QTest::qWaitFor([file] { return file->isLoaded(); }, kLoadMs));
        }
        QCoreApplication::processEvents();
        return view;
    }

    // The still gradient a placeholder shows.
    static QImage gradient(QSize size, const QList<QRgb> &colors) {
        QImage image(size, QImage::Format_RGB32);
        QPainter painter(&image);
        GradientPainter::paint(painter, size, colors, 0);
        return image;
    }

    static QImage grab(QWidget &widget) { return widget.grab().toImage().convertToFormat(QImage::Format_RGB32); }

    // The colours agree within a small shade.
    static bool near(QRgb a, QRgb b, int tolerance = 12) {
        return std::abs(qRed(a) - qRed(b)) <= tolerance && std::abs(qGreen(a) - qGreen(b)) <= tolerance &&
               std::abs(qBlue(a) - qBlue(b)) <= tolerance;
    }
};

} // namespace tazu::test
