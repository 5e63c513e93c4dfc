// Checks the committed screenshots of the chat wallpaper page and the frame
// dialog (docs/screens/chat-wallpaper-{gradient,picture}-*.png and
// wallpaper-frame-{plain,glass}-*.png, written by this test under Xvfb when
// TAZU_WRITE_SCREENS is set). No text is cut, and the titles of the rows
// and dialogs read well on what lies behind them.
//
// Exempt, because they are fixed: the wallpapers' own colours and picture,
// the preset tiles (64 px, 12 px corners, 2.5 px border of the chosen one
// and its white check), the picture's 30 % dim, the muted labels, the frame
// (248.7 × 252 in a 1000 × 800 window without glass, 14 px corners), its
// sample chat in the theme's chat colours, and the glass bars at 72 % over
// a blur of sigma 16.
#include "../sharing_world.h"

#include "support/run_sync.h"
#include "ui/support/screen_checks.h"

#include "app/look/appearance.h"
#include "app/look/wallpaper_presets.h"
#include "app/look/wallpaper_store.h"
#include "app/ui/appearance/view/chat_wallpaper_view.h"
#include "app/ui/appearance/view/wallpaper_frame.h"
#include "app/ui/kit/animation.h"
#include "app/ui/kit/modal_layer.h"
#include "app/ui/kit/switch_row.h"
#include "app/ui/root/home_controller.h"
#include "app/ui/widgets/theme_preview.h"

#include <QApplication>
#include <QBuffer>
#include <QPainter>
#include <QTest>

namespace tazu::test {
namespace {

constexpr double kTitleContrast = 4.5;

// Hills under a sky, so that a move or a zoom of the frame shows.
QImage landscape() {
    QImage image(1600, 900, QImage::Format_RGB32);
    QPainter painter(&image);
    QLinearGradient sky(0, 0, 0, 900);
    sky.setColorAt(0, QColor(0x4A, 0x7F, 0xC1));
    sky.setColorAt(1, QColor(0xF3, 0xC9, 0x8B));
    painter.fillRect(image.rect(), sky);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(0xFF, 0xE9, 0xA8));
    painter.drawEllipse(QPointF(1150, 300), 90, 90);
    painter.setBrush(QColor(0x3B, 0x6E, 0x4A));
    painter.drawEllipse(QPointF(400, 1000), 700, 380);
    painter.setBrush(QColor(0x2C, 0x55, 0x3A));
    painter.drawEllipse(QPointF(1300, 1050), 650, 400);
    return image;
}

QByteArray jpeg(const QImage &image) {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "JPEG", 90);
    return bytes;
}

class ChatWallpaperScreens : public SharingWorld, public ::testing::WithParamInterface<bool> {
protected:
    HomeController controller;

    void SetUp() override {
        Animation::setReducedMotion(true);
        SharingWorld::SetUp();
        theme->setMode(dark() ? ThemeMode::dark : ThemeMode::light);
        EXPECT_TRUE(spinUntil([&] { return theme->current() == theme->target(); }, 3000));
    }
    void TearDown() override {
        SharingWorld::TearDown();
        Animation::setReducedMotion(false);
    }

    static bool dark() { return GetParam(); }

    [[nodiscard]] static QString path(const char *name) {
        return QStringLiteral(TAZU_SOURCE_DIR "/docs/screens/%1-%2.png")
            .arg(QString::fromLatin1(name), dark() ? QStringLiteral("dark") : QStringLiteral("light"));
    }

    Wallpaper picture() const {
        Wallpaper w = WallpaperPresets::plain({0xFF223344});
        w.file = runSync(WallpaperStore::save(jpeg(landscape()), QStringLiteral("image/jpeg")));
        w.mime = QStringLiteral("image/jpeg");
        w.dim = dark() ? 0.3 : 0;
        return w;
    }

    // Texts are whole, and the titles in the surface's text colour read well.
    void expectReadable(QWidget &root, const QImage &shot, const QRect &exempt = {}) {
        const QList<DrawnText> texts = recordTexts(root);
        ASSERT_FALSE(texts.isEmpty());
        const QRgb onSurface = ThemeManager::of(&root).scheme.onSurface;
        for (const DrawnText &t : texts) {
            EXPECT_TRUE(t.clip.isEmpty() || t.clip.adjusted(-0.5, -0.5, 0.5, 0.5).contains(t.box))
                << "cut: " << t.text.toStdString();
            const QRect box = t.box.toAlignedRect();
            if (t.colour.rgba() != onSurface || exempt.intersects(box)) {
                continue;
            }
            EXPECT_GE(contrast(onSurface, dominant(shot, box)), kTitleContrast) << t.text.toStdString();
        }
    }

    void shootPage(const Wallpaper &own, const char *name) {
        runSync(pa().appearance().setChatWallpaper(chat, own));
        window->resize(560, 1040);
        controller.open(ChatWallpaperPage{chat});
        ChatWallpaperView view(pa(), controller, chat, std::nullopt, desktopWallpaperPicker(), window.get());
        view.resize(window->size());
        view.show();
        QTest::mouseClick(&view.sendRow(), Qt::LeftButton);
        ASSERT_TRUE(view.sendRow().isChecked());
        ASSERT_TRUE(spinUntil([&] {
            QApplication::processEvents();
            return view.controls().isVisible();
        }));
        spinFor(300);
        const QImage shot = window->grab().toImage();
        checkScreen(shot, path(name));
        expectReadable(view, shot, QRect(view.preview().mapTo(&view, QPoint()), view.preview().size()));
    }

    void shootFrame(bool glass, const char *name) {
        pa().appearance().setGlassPanels(glass);
        window->resize(1000, 800);
        QApplication::processEvents();
        Wallpaper w = picture();
        w.zoom = 1.4;
        w.focusX = 0.3;
        auto task = editWallpaperFrame(*window, pa(), w);
        WallpaperFrame *frame = nullptr;
        ASSERT_TRUE(spinUntil([&] { return (frame = window->findChild<WallpaperFrame *>()) != nullptr; }));
        spinFor(500);
        const QImage shot = window->grab().toImage();
        checkScreen(shot, path(name));
        const QRect preview(frame->preview().mapTo(window.get(), QPoint()), frame->preview().size());
        expectReadable(*window, shot, preview);
        frame->window()->findChild<ModalLayer *>()->dismiss();
        EXPECT_FALSE(runSync(std::move(task)));
    }
};

TEST_P(ChatWallpaperScreens, ThePageWithAGradient) {
    shootPage(WallpaperPresets::plain(WallpaperPresets::forLook(dark())[1]), "chat-wallpaper-gradient");
}

TEST_P(ChatWallpaperScreens, ThePageWithAPicture) {
    shootPage(picture(), "chat-wallpaper-picture");
}

TEST_P(ChatWallpaperScreens, TheFrameDialogWithoutGlass) {
    shootFrame(false, "wallpaper-frame-plain");
}

TEST_P(ChatWallpaperScreens, TheFrameDialogOnGlass) {
    shootFrame(true, "wallpaper-frame-glass");
}

INSTANTIATE_TEST_SUITE_P(Looks, ChatWallpaperScreens, ::testing::Values(false, true),
                         [](const auto &info) { return info.param ? "dark" : "light"; });

} // namespace
} // namespace tazu::test
