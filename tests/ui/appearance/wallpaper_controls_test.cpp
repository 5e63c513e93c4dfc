/*
 * Checks choosing a wallpaper in the settings and framing it in a dialog. In the first half the
 * controls report changes and stored names through callbacks into the fixture's lists, while a
 * queue of paths replaces the file dialog and refusals are read from the snack bar. The second
 * half adds a home shell, opens the frame dialog as a coroutine, drives it with wheel, drag and
 * button events, and then takes the task's result. Both halves use the store in the test's own
 * data folder, so what was kept can be read back.
 */
#include "app/look/appearance/temp_data_home.h"
#include "fixtures/offline_services.h"
#include "fixtures/queued_picker.h"
#include "support/run_sync.h"
#include "ui/support/screen_checks.h"

#include "app/look/appearance.h"
#include "app/look/wallpaper_presets.h"
#include "app/look/wallpaper_store.h"
#include "app/ui/appearance/view/wallpaper_controls.h"
#include "app/ui/appearance/view/wallpaper_frame.h"
#include "app/ui/kit/button.h"
#include "app/ui/kit/dialog.h"
#include "app/ui/kit/slider.h"
#include "app/ui/kit/snack_bar_host.h"
#include "app/ui/kit/switch_row.h"
#include "app/ui/kit/theme_manager.h"
#include "app/ui/root/home_shell.h"

#include <QBuffer>
#include <QDir>
#include <QImage>
#include <QImageReader>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

namespace tazu::test {
namespace {

constexpr int kControlsWaitMs = 30000;

// The dark probe's answer: the desktop is not dark.
QCoro::Task<std::optional<bool>> desktopLooksLight() {
    co_return false;
}

QByteArray encoded(const QImage &image, const char *format) {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, format);
    return bytes;
}

// Red and green repeat every 256 pixels across and down, and blue switches between 40 and 200
// every 40 columns: x = 50 gives 50 / 40 = 1, odd, so 200. The format has no alpha.
QImage stripes(QSize size) {
    QImage image(size, QImage::Format_RGB32);
    for (int y = 0; y < size.height(); ++y) {
        for (int x = 0; x < size.width(); ++x) {
            image.setPixel(x, y, qRgb(x % 256, y % 256, (x / 40) % 2 ? 200 : 40));
        }
    }
    return image;
}

// The controls on a signed-out client's services in a themed window, their
// changes handed back as an owner does, and files picked from a folder of
// the test's own.
class WallpaperControlsTest : public ::testing::Test, protected OfflineServices {
protected:
    TempDataHome home;
    QTemporaryDir files;
    ThemeManager theme{ThemeManager::DarkProbe(desktopLooksLight)};
    QWidget window;
    // Filled in call order by the callbacks from make(), so controls must not outlive the fixture.
    QList<Wallpaper> changes;
    QStringList stored;
    QStringList picks;
    // Counts each opening of the picker, including those that end without a path.
    int asked = 0;

    // The snack bar host has to exist before a pick is refused, as snack() looks it up through
    // this window.
    void SetUp() override {
        theme.attach(window);
        // Short, so that each refusal can be seen in turn.
        new SnackBarHost(window, {std::chrono::milliseconds(600)});
        theme.setMode(ThemeMode::light);
        window.resize(480, 640);
        window.show();
    }

    // The file is closed, and so written out, when `out` leaves scope, before the caller can use
    // the path.
    QString file(const QString &name, const QByteArray &bytes) const {
        QFile out(files.filePath(name));
        EXPECT_TRUE(out.open(QIODevice::WriteOnly));
        out.write(bytes);
        return out.fileName();
    }

    // A file of `size` bytes that takes no room on disk.
    QString sparse(const QString &name, qint64 size) const {
        QFile out(files.filePath(name));
        EXPECT_TRUE(out.open(QIODevice::WriteOnly));
        EXPECT_TRUE(out.resize(size));
        return out.fileName();
    }

    // Hands out the queued paths in turn, none when the queue is empty.
    WallpaperPicker picker() {
        // pick() appends paths after this picker has been built, so the queue has to follow the
        // fixture's own list.
        return [this, queued = queuedPicker(picks)](QWidget &parent) {
            ++asked;
            return queued(parent);
        };
    }

    // Controls whose changes and stored names are recorded.
    std::unique_ptr<WallpaperControls> make(const Wallpaper &wallpaper, bool dark = false) {
        WallpaperControls::Fields fields{.wallpaper = wallpaper,
                                         .presets = WallpaperPresets::forLook(dark),
                                         .onChanged = [this](Wallpaper w) { changes.append(w); },
                                         .onStored = [this](QString name) { stored.append(name); },
                                         .dark = dark};
        return std::make_unique<WallpaperControls>(providers, std::move(fields), picker(), &window);
    }

    // Picks the next queued file and waits for the pick to end.
    void pick(WallpaperControls &c, const QString &path) {
        picks.append(path);
        QTest::mouseClick(&c.pickerTile(), Qt::LeftButton);
        EXPECT_TRUE(QTest::qWaitFor([&] { return !c.busy(); }, kControlsWaitMs));
    }

    // Joins the pieces of text the current bar draws, with spaces between them, or gives an empty
    // string when no bar is up. Where a line is broken depends on the layout, so callers that
    // compare whole messages strip the spaces.
    QString snack() {
        QWidget *bar = SnackBarHost::of(window).current();
        if (!bar) {
            return {};
        }
        QStringList texts;
        for (const DrawnText &t : recordTexts(*bar)) {
            texts.append(t.text);
        }
        return texts.join(QLatin1Char(' '));
    }

    QStringList storeFiles() const { return QDir(home.storeDir()).entryList(QDir::Files); }
};

// Sets the file fields without saving anything: the named file is not put in the store, which is
// enough for tests of selection and dimming.
Wallpaper withFile(QList<QRgb> colors, bool animated) {
    Wallpaper w = WallpaperPresets::plain(std::move(colors));
    w.animated = animated;
    w.file = QStringLiteral("aabbccddeeff00112233445566778899.jpg");
    w.mime = QStringLiteral("image/jpeg");
    return w;
}

TEST_F(WallpaperControlsTest, APresetIsChosenOnlyWithoutAFileAndKeepsOnlyAGradientsMotion) {
    const auto &light = WallpaperPresets::light();
    Wallpaper moving = WallpaperPresets::plain(light[1]);
    moving.animated = true;
    struct Case {
        const char *what;
        Wallpaper wallpaper;
        int selected; // -1 none, 6 the picker
        int tap;
        bool animatedAfter;
    };
    // The third row has motion switched on, yet tapping a preset must turn it off, because there
    // it belonged to a picture and not to a gradient.
    const QList<Case> cases{
        {"a moving gradient", moving, 1, 2, true},
        {"a still gradient", WallpaperPresets::plain(light[1]), 1, 0, false},
        {"a picture over a preset's colours", withFile(light[1], true), 6, 3, false},
        {"colours of no preset", WallpaperPresets::plain({0xFF010203, 0xFF040506}), -1, 5, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        auto shown = make(c.wallpaper);
        shown->show();
        // Tiles 0 to 5 are presets and 6 is the picker. With -1 no index matches, so every tile
        // must be unselected.
        for (int i = 0; i <= 6; ++i) {
            EXPECT_EQ(shown->isSelected(i), i == c.selected) << "tile " << i;
        }
        changes.clear();
        QTest::mouseClick(shown->presetTiles()[c.tap], Qt::LeftButton);
        ASSERT_EQ(changes.size(), 1);
        Wallpaper expected = WallpaperPresets::plain(light[c.tap]);
        expected.animated = c.animatedAfter;
        // Comparing the whole wallpaper also proves that the file and its MIME type are gone after
        // the tap.
        EXPECT_EQ(changes[0], expected);
    }
}

TEST_F(WallpaperControlsTest, TheMovingSwitchNeedsTwoColours) {
    auto shown = make(WallpaperPresets::plain({0xFF102030}));
    shown->show();
    // A single colour leaves the row in view but disabled, unlike a file, for which the row is
    // hidden.
    EXPECT_TRUE(shown->animatedRow().isVisible());
    EXPECT_FALSE(shown->animatedRow().isEnabled());
    QTest::mouseClick(&shown->animatedRow(), Qt::LeftButton);
    EXPECT_TRUE(changes.isEmpty());

    shown->setWallpaper(WallpaperPresets::plain({0xFF102030, 0xFF405060}));
    EXPECT_TRUE(shown->animatedRow().isEnabled());
    QTest::mouseClick(&shown->animatedRow(), Qt::LeftButton);
    // One change in all: setWallpaper() above must not report itself as a choice of the user.
    ASSERT_EQ(changes.size(), 1);
    EXPECT_TRUE(changes[0].animated);
}

TEST_F(WallpaperControlsTest, OversizedVideosAndGifsAreRefusedBeforeAnythingIsStored) {
    auto shown = make(Wallpaper{});
    shown->show();
    // Each size is one MiB over the limit named in its message: 61 << 20 is 63,963,136 bytes
    // against 60 MiB. Sparse files keep this cheap.
    const struct {
        QString name;
        qint64 size;
        QString text;
    } cases[] = {
        {QStringLiteral("film.mp4"), 61 << 20, QStringLiteral("Видео для фона — до 60 МБ")},
        {QStringLiteral("loop.gif"), 26 << 20, QStringLiteral("GIF для фона — до 25 МБ")},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name.toStdString());
        pick(*shown, sparse(c.name, c.size));
        // Keeps the latest text seen, since a bar may vanish between two polls and the failure
        // message should still show what it said. The first case's bar may also still be up when
        // the second wait starts.
        QString last;
        EXPECT_TRUE(QTest::qWaitFor([&] {
            last = snack().isEmpty() ? last : snack();
            // Spaces are removed from copies, so `last` stays readable in the failure message.
            return QString(last).remove(QLatin1Char(' ')) == QString(c.text).remove(QLatin1Char(' '));
        }, kControlsWaitMs)) << last.toStdString();
    }
    EXPECT_TRUE(changes.isEmpty());
    EXPECT_TRUE(stored.isEmpty());
    // The store folder is listed as well, as a file could be left there without either callback
    // being told.
    EXPECT_TRUE(storeFiles().isEmpty());
}

TEST_F(WallpaperControlsTest, PicturesAreStoredPreparedAndEveryStoredNameIsReported) {
    auto shown = make(WallpaperPresets::plain({0xFF112233, 0xFF445566}));
    shown->show();

    // 40 MiB: a large picture, padded at its end, which decoders ignore.
    QByteArray big = encoded(stripes(QSize(3000, 2000)), "PNG");
    // Brings the file to exactly 40 << 20 = 41,943,040 bytes. The encoded picture has to be
    // smaller than that.
    big.append(QByteArray((40 << 20) - big.size(), '\0'));
    pick(*shown, file(QStringLiteral("huge.png"), big));
    ASSERT_EQ(stored.size(), 1);
    ASSERT_EQ(changes.size(), 1);
    const Wallpaper picked = changes[0];
    EXPECT_EQ(picked.file, stored[0]);
    EXPECT_EQ(picked.mime, QStringLiteral("image/jpeg"));
    // The picture takes over the colours of the wallpaper it replaces, so they remain available
    // beneath it.
    EXPECT_EQ(picked.colors, (QList<QRgb>{0xFF112233, 0xFF445566}));
    EXPECT_EQ(picked.dim, 0);
    const std::optional<QByteArray> kept = home.contents(stored[0]);
    ASSERT_TRUE(kept);
    QBuffer buffer;
    buffer.setData(*kept);
    QImageReader reader(&buffer);
    EXPECT_EQ(reader.format(), "jpeg");
    // The longer side is cut to 2048 and the other follows: 2000 × 2048 / 3000 = 1365.3, rounded
    // to 1365. The PNG has also become a JPEG.
    EXPECT_EQ(reader.size(), QSize(2048, 1365));

    // Shown as a file: no preset, the picker chosen.
    shown->setWallpaper(picked);
    EXPECT_TRUE(shown->isSelected(6));
    EXPECT_FALSE(shown->animatedRow().isVisible());

    // A video under any spelling of .m4v is MPEG-4, taken as it is.
    pick(*shown, file(QStringLiteral("CLIP.M4V"), QByteArray("not really a film")));
    ASSERT_EQ(stored.size(), 2);
    EXPECT_EQ(changes.last().mime, QStringLiteral("video/mp4"));
    EXPECT_EQ(home.contents(stored[1]), QByteArray("not really a film"));
    // The first picture is still stored after the second pick; the controls report names and leave
    // removal to others.
    EXPECT_EQ(storeFiles().size(), 2);
}

TEST_F(WallpaperControlsTest, APictureThatDoesNotDecodeIsSaidAndNothingIsStored) {
    auto shown = make(Wallpaper{});
    shown->show();
    // The name passes as a picture, so the failure comes from decoding the bytes.
    pick(*shown, file(QStringLiteral("broken.png"), QByteArray("\x89PNG but broken")));
    EXPECT_TRUE(QTest::qWaitFor([&] { return snack().startsWith(QStringLiteral("Фон не открылся: ")); }, kControlsWaitMs))
        << snack().toStdString();
    // Neither picture nor video, whatever it holds.
    pick(*shown, file(QStringLiteral("notes.txt"), encoded(stripes(QSize(64, 48)), "PNG")));
    // The bytes are a valid PNG, so the refusal here rests on the file's name.
    EXPECT_TRUE(QTest::qWaitFor([&] {
        return snack().remove(QLatin1Char(' ')) == QStringLiteral("Фоннеоткрылся:этонекартинкаиневидео");
    }, kControlsWaitMs)) << snack().toStdString();
    EXPECT_TRUE(changes.isEmpty());
    EXPECT_TRUE(storeFiles().isEmpty());
    // A cancelled dialog changes nothing either.
    QTest::mouseClick(&shown->pickerTile(), Qt::LeftButton);
    EXPECT_TRUE(QTest::qWaitFor([&] { return !shown->busy(); }, kControlsWaitMs));
    // Two picks and the cancelled one: the picker really was opened the third time.
    EXPECT_EQ(asked, 3);
    EXPECT_TRUE(changes.isEmpty());
}

TEST_F(WallpaperControlsTest, APickInADarkLookStartsDimmed) {
    // The flag selects both the presets and the look, and changes are cleared so that each round
    // sees its own pick.
    for (const bool dark : {true, false}) {
        SCOPED_TRACE(dark ? "dark" : "light");
        changes.clear();
        auto shown = make(Wallpaper{}, dark);
        shown->show();
        pick(*shown, file(QStringLiteral("small.png"), encoded(stripes(QSize(64, 48)), "PNG")));
        ASSERT_EQ(changes.size(), 1);
        EXPECT_DOUBLE_EQ(changes[0].dim, dark ? 0.3 : 0.0);
    }
}

TEST_F(WallpaperControlsTest, ADimAboveTheSliderShowsAtItsEndAndStaysUntilMoved) {
    Wallpaper w = withFile({0xFF112233}, false);
    w.dim = 0.8;
    auto shown = make(w);
    shown->resize(440, 600);
    shown->show();
    // The slider ends at 0.7 and shows 0.8 there. Showing it must not report a change, or merely
    // opening the controls would alter the wallpaper.
    EXPECT_DOUBLE_EQ(shown->dimSlider().value(), 0.7);
    EXPECT_TRUE(changes.isEmpty());
    shown->dimSlider().setFocus();
    QTest::keyClick(&shown->dimSlider(), Qt::Key_Left);
    ASSERT_EQ(changes.size(), 1);
    // One key step is 0.05 and starts from the shown 0.7, giving 0.65, not from the stored 0.8,
    // which would give 0.75.
    EXPECT_NEAR(changes[0].dim, 0.65, 1e-9);
}

// The frame dialog over a home shell window of 1000 × 800 without glass panels.
class WallpaperFrameTest : public WallpaperControlsTest {
protected:
    std::unique_ptr<HomeShell> shell;

    // The base part runs first, as the shell goes into the window it has prepared. The window has
    // no layout to size the shell, so that is done by hand.
    void SetUp() override {
        WallpaperControlsTest::SetUp();
        window.resize(1000, 800);
        shell = std::make_unique<HomeShell>(providers, &window);
        shell->resize(window.size());
        shell->show();
        QCoreApplication::processEvents();
    }

    // Ends the shell while the window and the services it was given are still alive.
    void TearDown() override { shell.reset(); }

    // Call after editWallpaperFrame(): the dialog may appear some turns of the event loop later,
    // so this polls the window's children for it.
    WallpaperFrame &frameOf() {
        WallpaperFrame *frame = nullptr;
        EXPECT_TRUE(
            QTest::qWaitFor([&] { return (frame = window.findChild<WallpaperFrame *>()) != nullptr; }, kControlsWaitMs));
        return *frame;
    }

    // Hidden buttons with the same label are passed over, so the click lands on one the user could
    // reach.
    Button *action(const QString &label) {
        for (Button *button : window.findChildren<Button *>()) {
            if (button->text() == label && button->isVisible()) {
                return button;
            }
        }
        ADD_FAILURE() << "no button " << label.toStdString();
        return nullptr;
    }

    // The angle is in eighths of a degree, 120 for one notch of a common mouse wheel; pixels stay
    // null for such a mouse. Delivery is direct, so the new zoom can be read right after the call.
    static void wheel(QWidget &target, QPoint angle, QPoint pixels = {}) {
        QWheelEvent event(QPointF(target.rect().center()), QPointF(target.mapToGlobal(target.rect().center())),
                          pixels, angle, Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
        QCoreApplication::sendEvent(&target, &event);
    }

    // Saves straight to the store, without going through the controls and their picker.
    Wallpaper storedPicture(const QImage &image) {
        Wallpaper w = WallpaperPresets::plain({0xFF223344});
        w.file = runSync(WallpaperStore::save(encoded(image, "PNG"), QStringLiteral("image/png")));
        w.mime = QStringLiteral("image/png");
        return w;
    }
};

TEST_F(WallpaperFrameTest, TheFrameIsChatShapedAndTheWheelZoomsWithinOneToThree) {
    // The chat area that the shell leaves in a 1000 × 800 window, as width over height.
    const double chat = 679.0 / 688.0;
    EXPECT_NEAR(chatAspect(*shell, &providers.appearance()), chat, 1e-9);

    // The coroutine runs up to the open dialog and waits there; the task must be kept, because it
    // delivers the result once a button is pressed.
    auto task = editWallpaperFrame(*shell, providers, storedPicture(stripes(QSize(1600, 900))));
    WallpaperFrame &frame = frameOf();
    // At 252 high the chat's shape gives a width of 252 × 679 / 688 = 248.7.
    EXPECT_NEAR(frame.geometry().frame.width(), 248.7, 0.1);
    EXPECT_NEAR(frame.geometry().frame.height(), 252, 0.1);

    // One notch up counts as a scroll of −100: a quarter more zoom.
    wheel(frame.preview(), QPoint(0, 120));
    EXPECT_DOUBLE_EQ(frame.working().zoom, 1.25);
    // The slider shows it at its nearest step.
    EXPECT_NEAR(frame.zoomSlider().value(), 1.25, 0.051);
    // Half a notch down is a scroll of 50, and zoom changes by the scroll divided by 400: 1.25 -
    // 50 / 400 = 1.125. Steps add up rather than multiply.
    wheel(frame.preview(), QPoint(0, -60));
    EXPECT_DOUBLE_EQ(frame.working().zoom, 1.125);
    // Touchpad pixels count one to one.
    wheel(frame.preview(), QPoint(0, 40), QPoint(0, 40));
    // 40 pixels add 40 / 400 = 0.1 to 1.125. The angle sent along is 40 too, and must not be what
    // counts.
    EXPECT_DOUBLE_EQ(frame.working().zoom, 1.225);
    for (int i = 0; i < 20; ++i) {
        wheel(frame.preview(), QPoint(0, 120));
    }
    EXPECT_DOUBLE_EQ(frame.working().zoom, 3);
    // Zoom has to stop at 3 without storing the excess: 20 notches down take off 5, so an
    // overshoot to 6.225 would end at 1.225 instead of 1.
    for (int i = 0; i < 20; ++i) {
        wheel(frame.preview(), QPoint(0, -120));
    }
    EXPECT_DOUBLE_EQ(frame.working().zoom, 1);

    // A pinch scales from the zoom it began at.
    frame.beginScale();
    frame.scaleTo(1.5);
    EXPECT_DOUBLE_EQ(frame.working().zoom, 1.5);
    // The factor is the total since beginScale(), where zoom was 1, so this asks for 4 and is held
    // at 3.
    frame.scaleTo(4);
    EXPECT_DOUBLE_EQ(frame.working().zoom, 3);

    QTest::mouseClick(action(QStringLiteral("Готово")), Qt::LeftButton);
    // The button lets the waiting coroutine finish, so its result can be taken here.
    const std::optional<Wallpaper> done = runSync(std::move(task));
    ASSERT_TRUE(done);
    EXPECT_DOUBLE_EQ(done->zoom, 3);
}

TEST_F(WallpaperFrameTest, APictureAsWideAsTheFrameMovesSidewaysOnlyWhenZoomed) {
    // Exactly the chat's shape: 679 × 688.
    auto task = editWallpaperFrame(*shell, providers, storedPicture(stripes(QSize(679, 688))));
    WallpaperFrame &frame = frameOf();
    // At zoom 1 picture and frame are equally wide, so a sideways drag has no room and the focus
    // must stay exactly 0.
    EXPECT_NEAR(frame.geometry().picture.width(), frame.geometry().frame.width(), 1e-9);
    QWidget &preview = frame.preview();
    const QPoint from = preview.rect().center();
    QTest::mousePress(&preview, Qt::LeftButton, Qt::NoModifier, from);
    QTest::mouseMove(&preview, from + QPoint(-30, 0));
    QTest::mouseRelease(&preview, Qt::LeftButton, Qt::NoModifier, from + QPoint(-30, 0));
    EXPECT_EQ(frame.working().focusX, 0);

    frame.zoomSlider().setFocus();
    frame.scrollBy(-200); // zoom 1.5
    ASSERT_DOUBLE_EQ(frame.working().zoom, 1.5);
    QTest::mousePress(&preview, Qt::LeftButton, Qt::NoModifier, from);
    QTest::mouseMove(&preview, from + QPoint(-30, 0));
    QTest::mouseRelease(&preview, Qt::LeftButton, Qt::NoModifier, from + QPoint(-30, 0));
    // The spare width at zoom 1.5, half the frame's: about 124.35 px. Focus moves by the drag over
    // half of that, against its direction, so 30 px left gives 30 / 62.2, about 0.48.
    const double sx = frame.geometry().picture.width() * 1.5 - frame.geometry().frame.width();
    EXPECT_NEAR(frame.working().focusX, 60 / sx, 1e-9);

    // "Сбросить" keeps the dialog; "Отмена" after panning gives none.
    QTest::mouseClick(action(QStringLiteral("Сбросить")), Qt::LeftButton);
    EXPECT_EQ(frame.working().focusX, 0);
    EXPECT_EQ(frame.working().zoom, 1);
    // Zooms in again after the reset; at zoom 1 the sideways part of the next drag would be lost.
    frame.scrollBy(-200);
    QTest::mousePress(&preview, Qt::LeftButton, Qt::NoModifier, from);
    QTest::mouseMove(&preview, from + QPoint(20, 20));
    QTest::mouseRelease(&preview, Qt::LeftButton, Qt::NoModifier, from + QPoint(20, 20));
    EXPECT_NE(frame.working().focusX, 0);
    QTest::mouseClick(action(QStringLiteral("Отмена")), Qt::LeftButton);
    // The working copy had moved, yet cancelling gives an empty result, so the caller keeps its
    // old wallpaper.
    EXPECT_FALSE(runSync(std::move(task)));
}

TEST_F(WallpaperFrameTest, TheWidestFrameFitsInTheDialog) {
    window.resize(1600, 1000);
    // The shell does not follow the window by itself, and the frame takes its shape from the
    // shell.
    shell->resize(window.size());
    QCoreApplication::processEvents();
    auto task = editWallpaperFrame(*shell, providers, storedPicture(stripes(QSize(1600, 900))));
    WallpaperFrame &frame = frameOf();
    EXPECT_NEAR(frame.geometry().frame.width(), 560, 1e-9);
    auto *dialog = window.findChild<Dialog *>();
    ASSERT_TRUE(dialog);
    ASSERT_TRUE(QTest::qWaitFor([&] { return dialog->panel()->isVisible(); }, kControlsWaitMs));
    // Gives the dialog time to settle after it becomes visible, before positions are read.
    QTest::qWait(400);
    // Both rectangles are mapped to the window, as they belong to different parents and could not
    // be compared otherwise.
    const QRect panel(dialog->panel()->mapTo(&window, QPoint()), dialog->panel()->size());
    const QRect preview(frame.preview().mapTo(&window, QPoint()), frame.preview().size());
    EXPECT_TRUE(panel.contains(preview)) << panel.width() << " " << preview.width();
    QTest::mouseClick(action(QStringLiteral("Отмена")), Qt::LeftButton);
    EXPECT_FALSE(runSync(std::move(task)));
}

TEST_F(WallpaperFrameTest, AVideoIsTakenAsSixteenByNine) {
    Wallpaper video = WallpaperPresets::plain({0xFF223344});
    video.file = runSync(WallpaperStore::save(QByteArray("no film at all"), QStringLiteral("video/mp4")));
    video.mime = QStringLiteral("video/mp4");
    // No aspect is read from a video, so the frame below has to fall back to 16:9. The bytes need
    // not be a real film for that.
    EXPECT_FALSE(runSync(_pictureAspect(video)));
    auto task = editWallpaperFrame(*shell, providers, video);
    WallpaperFrame &frame = frameOf();
    const QSizeF box = frame.geometry().picture;
    EXPECT_NEAR(box.width() / box.height(), 16.0 / 9.0, 1e-9);
    QTest::mouseClick(action(QStringLiteral("Отмена")), Qt::LeftButton);
    EXPECT_FALSE(runSync(std::move(task)));

    Wallpaper broken = storedPicture(stripes(QSize(10, 10)));
    // With its file gone from the store, even a picture yields no aspect instead of an error.
    runSync(WallpaperStore::remove(*broken.file));
    EXPECT_FALSE(runSync(_pictureAspect(broken)));
}

} // namespace
} // namespace tazu::test
