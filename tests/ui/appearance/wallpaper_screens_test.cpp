// Checks the committed screenshots of every kind of wallpaper, full size and
// as a thumbnail (docs/screens/wallpapers-{light,dark}.png, written by this
// test under Xvfb when TAZU_WRITE_SCREENS is set), and that their captions
// read well on the sheet.
//
// Exempt, because they are fixed: the wallpapers' own colours, pictures and
// video frame (they are the user's), their 30 % dim, and the play mark of a
// video thumbnail (28 px, white at 70 %).

#include "wallpaper_world.h"

#include "app/media/player/player_world.h"
#include "support/test_media.h"
#include "ui/support/screen_checks.h"

#include "app/ui/kit/animation.h"
#include "app/ui/kit/kit_style.h"
#include "app/ui/kit/theme_manager.h"
#include "app/ui/widgets/wallpaper/moving_gradient.h"
#include "app/ui/widgets/wallpaper/video_wallpaper.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QVBoxLayout>

namespace tazu::test {
namespace {

// Both sizes are 16:9, the thumbnail a third as wide, so a picture is cropped to the same part in
// each.
constexpr QSize kFull(240, 135);
constexpr QSize kThumbnail(80, 45);
constexpr int kCaptionPx = 13;
constexpr double kCaptionContrast = 4.5;
// The limit for each single wait, not for the whole test.
constexpr int kWaitMs = 20000;

// Stands in for the query about the desktop's dark setting. With no answer from it, the machine
// running the test has no say in the theme; setMode() chooses it.
QCoro::Task<std::optional<bool>> desktopSaysNothing() {
    co_return std::nullopt;
}

class Sheet final : public QWidget {
protected:
    void paintEvent(QPaintEvent *) override {
        // The colour is looked up at each paint, so it follows the theme attached to the sheet.
        // The temporary painter ends with this statement.
        QPainter(this).fillRect(rect(), QColor::fromRgba(ThemeManager::of(this).scheme.surface));
    }
};

class Caption final : public QWidget {
public:
    Caption(const QString &text, QWidget *parent) : QWidget(parent), _text(text) {
        // 13 pixels of text plus 8 of room give a fixed 21, so the height does not depend on the
        // caption's text.
        setFixedHeight(kCaptionPx + 8);
    }

protected:
    void paintEvent(QPaintEvent *) override {
        QPainter painter(this);
        painter.setFont(kit::font(kCaptionPx, QFont::Medium));
        painter.setPen(QColor::fromRgba(ThemeManager::of(this).scheme.onSurface));
        painter.drawText(rect(), Qt::AlignLeft | Qt::AlignVCenter, _text);
    }

private:
    QString _text;
};

// The parameter is true for dark and false for light. It picks both the theme mode and the picture
// to compare with.
class WallpaperScreens : public WallpaperWorld, public ::testing::WithParamInterface<bool> {
protected:
    QTemporaryDir dir;
    // A member, so it outlives the sheet, a local of the test body that is attached to it.
    ThemeManager theme{ThemeManager::DarkProbe(desktopSaysNothing)};

    void TearDown() override { Animation::setReducedMotion(false); }

    [[nodiscard]] QString path() const {
        // Points into the source tree, not the build directory, because the pictures are
        // committed.
        return QStringLiteral(TAZU_SOURCE_DIR "/docs/screens/wallpapers-%1.png")
            .arg(GetParam() ? QStringLiteral("dark") : QStringLiteral("light"));
    }

    static Wallpaper colours(QList<QRgb> list, bool animated = false) {
        Wallpaper w;
        w.colors = std::move(list);
        w.animated = animated;
        return w;
    }
};

TEST_P(WallpaperScreens, TheCommittedPictureIsWhatTheWallpapersPaintNow) {
    // The sheet shows a video frame.
    TAZU_NEED_LIBMPV(loader);
    // Still, so that the moving gradient stands at the phase set below.
    Animation::setReducedMotion(true);
    const QByteArray photo = png(patternImage(640, 400, 7));
    Wallpaper picture = pictureWallpaper(photo);
    picture.focusX = -0.5;
    // A copy of the finished wallpaper, so it shows the same file and replaces only zoom and
    // focus. The soft one below starts from it in the same way.
    Wallpaper zoomed = picture;
    zoomed.zoom = 2;
    zoomed.focusX = 1;
    zoomed.focusY = 0;
    Wallpaper tiles = pictureWallpaper(png(patternImage(300, 300, 3)));
    tiles.tile = true;
    tiles.tileSize = 90;
    Wallpaper soft = picture;
    soft.blur = 0.3;
    soft.dim = 0.3;
    Wallpaper video = pictureWallpaper(makeTestClip(dir), QStringLiteral("video/mp4"));
    const QList<std::pair<QString, Wallpaper>> kinds{
        {QStringLiteral("Один цвет"), colours({0xFF7FA7C9})},
        {QStringLiteral("Два цвета"), colours({0xFFC6DDB4, 0xFF6FA6C8})},
        {QStringLiteral("Три цвета"), colours({0xFFE8C39E, 0xFFB58ED9, 0xFF7FC4C0})},
        {QStringLiteral("Движение, четыре цвета"), colours({0xFF2E3A59, 0xFF5E4B8B, 0xFF2F7D8C, 0xFF8C5A7A}, true)},
        {QStringLiteral("Картинка"), picture},
        {QStringLiteral("Увеличение 2, фокус справа"), zoomed},
        {QStringLiteral("Плитка"), tiles},
        {QStringLiteral("Размытие и затемнение"), soft},
        {QStringLiteral("Видео"), video},
    };

    theme.setMode(GetParam() ? ThemeMode::dark : ThemeMode::light);
    Sheet sheet;
    theme.attach(sheet);
    // Waits until the current colours have reached the target ones; a grab before that could catch
    // colours between two themes.
    ASSERT_TRUE(QTest::qWaitFor([&] { return theme.current() == theme.target(); }, 3000));
    auto *grid = new QGridLayout(&sheet);
    grid->setContentsMargins(16, 12, 16, 16);
    grid->setHorizontalSpacing(24);
    grid->setVerticalSpacing(12);
    QList<WallpaperView *> views;
    for (qsizetype i = 0; i < kinds.size(); ++i) {
        auto *cell = new QWidget(&sheet);
        auto *column = new QVBoxLayout(cell);
        column->setContentsMargins(0, 0, 0, 0);
        column->setSpacing(4);
        column->addWidget(new Caption(kinds[i].first, cell));
        auto *row = new QHBoxLayout;
        row->setSpacing(8);
        // Each kind gives two views side by side, full size first, so nine kinds make eighteen.
        for (const bool thumbnail : {false, true}) {
            auto *view = new WallpaperView(loader, kinds[i].second, thumbnail, cell);
            view->setFixedSize(thumbnail ? kThumbnail : kFull);
            row->addWidget(view, 0, Qt::AlignTop);
            views << view;
        }
        row->addStretch();
        column->addLayout(row);
        // Three cells to a row: the sixth kind, i = 5, goes to row 1, column 2.
        grid->addWidget(cell, static_cast<int>(i / 3), static_cast<int>(i % 3));
    }
    sheet.adjustSize();
    sheet.show();
    // Comes after sheet.show(). File contents must finish loading, or the sheet could be grabbed
    // while still incomplete; gradients need only their phase.
    for (WallpaperView *view : std::as_const(views)) {
        if (auto *file = qobject_cast<FileWallpaper *>(view->content())) {
            ASSERT_TRUE(QTest::qWaitFor([file] { return file->isLoaded(); }, kWaitMs));
        }
        if (auto *moving = qobject_cast<MovingGradient *>(view->content())) {
            // Reduced motion rests a gradient at phase 0. Setting 0.3 puts a later point of the
            // movement on the sheet, and it stays there because no timer is running.
            moving->setPhase(0.3);
        }
    }
    // The video stands on a fixed frame.
    auto *player = sheet.findChild<VideoWallpaper *>()->player();
    ASSERT_TRUE(player);
    // Playback has to be running before the player is sent to position 0.5. The short wait after
    // that keeps the event loop going, so the frame has time to reach the widget.
    ASSERT_TRUE(QTest::qWaitFor([&] { return player->playing(); }, kWaitMs));
    ASSERT_TRUE(standAt(*player, 0.5));
    QTest::qWait(300);

    // Grabbed once, so the caption checks and the comparison with the committed picture judge the
    // same pixels.
    const QImage now = sheet.grab().toImage().convertToFormat(QImage::Format_RGB32);
    for (const DrawnText &text : recordTexts(sheet)) {
        const QRect box = text.box.toAlignedRect().intersected(now.rect());
        // An empty clip means no limit. Otherwise the text has to lie inside it, with one pixel of
        // grace on each side.
        EXPECT_TRUE(text.clip.isEmpty() || text.clip.contains(text.box.adjusted(1, 1, -1, -1))) << text.text.toStdString();
        // The dominant colour inside the text's box is taken as its background, so contrast is
        // measured against what was really painted there and not against the theme's value.
        EXPECT_GE(contrast(text.colour.rgb(), dominant(now, box)), kCaptionContrast) << text.text.toStdString();
    }
    checkScreen(now, path());
}

// The names end up in the test names and match the endings of the picture files, so a failing case
// points to its picture.
INSTANTIATE_TEST_SUITE_P(Themes, WallpaperScreens, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool> &info) { return info.param ? "dark" : "light"; });

} // namespace
} // namespace tazu::test
