// Checks the committed screenshots of round video messages (docs/screens/
// round-video-silent-{light,dark}.png and round-video-playing-{light,dark}.png,
// written by this test under Xvfb when TAZU_WRITE_SCREENS is set): three
// round videos looping silently with their muted marks beside a fourth with
// its play mark, and one playing with sound, enlarged to 360 px, with its
// ring, dot and elapsed time. Players are held at a fixed frame and the
// frame clock stands still. No text is cut.
//
// Exempt, because round videos fix them whatever the theme: the ring in
// white at 90 % (3.5 px) over its 28 % track and the white 7 px dot, the
// white 12 px text of the pills on black 45 %, the white play mark on black
// 40 %, the white muted mark on black 45 %, and the 0xFF2B5278 → 0xFF17212B
// gradient of a round video without a thumbnail.

#include "ui/chat/circle_world.h"

#include "app/ui/chat/attachments/ring_painter.h"
#include "app/ui/kit/theme_manager.h"

#include <QSignalSpy>

namespace tazu::test {
namespace {

class CircleScreens : public CircleWorld, public ::testing::WithParamInterface<bool> {
protected:
    CircleScreens() : theme([]() -> QCoro::Task<std::optional<bool>> { co_return std::nullopt; }) {}

    void SetUp() override {
        CircleWorld::SetUp();
        theme.setMode(GetParam() ? ThemeMode::dark : ThemeMode::light);
    }

    [[nodiscard]] QString path(const char *name) const {
        return QStringLiteral(TAZU_SOURCE_DIR "/docs/screens/round-video-%1-%2.png")
            .arg(QLatin1String(name), GetParam() ? QStringLiteral("dark") : QStringLiteral("light"));
    }

    // Holds the player at `seconds`, its frame drawn, while the view goes on
    // taking it for playing.
    static void holdAt(CircleAttachment &view, double seconds) {
        MediaPlayer &player = *view.player();
        holdFrameAt(player, seconds);
        emit player.playingChanged(true);
    }

    static void expectNothingCut(QWidget &widget) {
        for (const DrawnText &t : recordTexts(widget)) {
            EXPECT_TRUE(t.clip.isEmpty() || t.clip.adjusted(-0.5, -0.5, 0.5, 0.5).contains(t.box))
                << "cut: " << t.text.toStdString();
        }
    }

    ThemeManager theme;
};

TEST_P(CircleScreens, ThreeLoopSilentlyBesideOneWithItsPlayMark) {
    ScrollList list(470);
    list.area.resize(470, 470);
    theme.attach(list.area);
    std::vector<CircleAttachment *> looping;
    const QPoint at[] = {{10, 10}, {240, 10}, {10, 240}, {240, 240}};
    for (int i = 0; i < 3; ++i) {
        looping.push_back(&place(circle(100 + quint32(i)), list, 0, 220));
        looping.back()->move(at[i]);
    }
    ASSERT_TRUE(spinUntil([&] {
        return std::all_of(looping.begin(), looping.end(), [](auto *v) { return v->silent() && v->player(); });
    }));
    CircleAttachment &still = place(circle(103), list, 0, 220);
    still.move(at[3]);
    ASSERT_TRUE(spinUntil([&] { return still.onScreen(); }));
    spinFor(200);
    ASSERT_FALSE(still.player()) << "a fourth does not loop";
    for (CircleAttachment *view : looping) {
        holdAt(*view, 0.5);
    }
    const QImage now = list.area.grab().toImage();
    checkScreen(now, path("silent"));
    expectNothingCut(list.area);
}

TEST_P(CircleScreens, PlayingWithSoundEnlargedWithItsRingDotAndElapsedTime) {
    ScrollList list(380);
    list.area.resize(380, 380);
    theme.attach(list.area);
    CircleAttachment &view = place(circle(110), list, 0, 360);
    view.move(10, 10);
    withSoundHeld(view);
    ASSERT_DOUBLE_EQ(view.side(), 360);
    holdAt(view, 1.0);
    services->providers.frameClock().step(0);
    ASSERT_EQ(view.elapsedText(), QStringLiteral("0:01"));
    ASSERT_TRUE(view.ring().active());

    const QImage now = list.area.grab().toImage();
    checkScreen(now, path("playing"));
    expectNothingCut(list.area);
    // The dot sits on the ring where the arc ends, a third of the way round.
    const QPoint dot = view.ring().mapTo(&list.area, view.ring().dotCentre().toPoint());
    const QColor centre = now.pixelColor(dot);
    EXPECT_GT(std::min({centre.red(), centre.green(), centre.blue()}), 235);
}

INSTANTIATE_TEST_SUITE_P(Themes, CircleScreens, ::testing::Values(false, true),
                         [](const auto &info) { return info.param ? "Dark" : "Light"; });

} // namespace
} // namespace tazu::test
