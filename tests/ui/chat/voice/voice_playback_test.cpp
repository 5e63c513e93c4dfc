// Voice notes in bob's bubbles, played by the one voice player with sound
// into the private PulseAudio's null sink; the notes are made by ffmpeg and
// sent by alice through the stand-in server.

#include "voice_world.h"

#include "app/media/media_player.h"
#include "app/media/voice_playback.h"
#include "app/prefs.h"
#include "app/ui/chat/attachments/attachment_pieces.h"
#include "app/ui/chat/attachments/media_views.h"
#include "app/ui/chat/attachments/voice_attachment.h"
#include "app/ui/kit/theme_manager.h"

#include <QPainter>

#include <cmath>
#include <limits>
#include <utility>

namespace tazu::test {
namespace {

// Drives real voice-note views with mouse clicks and checks what the shared player and the views
// report back. The fixture has alice send audio bytes, finds bob's copy of the message and builds
// a view for it inside a plain host widget. Taps on the view reach the playback object held by
// root's providers, and the tests spin the event loop until that object reaches the awaited state.
// Because the playback is shared, a tap in one view can change what another shows. The last tests
// need no clients: they check the rate texts and read pixels and levels from the wave painter.
class VoicePlaybackTest : public VoiceWorld {
protected:
    void SetUp() override {
        VoiceWorld::SetUp();
        root = &rootOf(*bob);
        host.resize(300, 200);
        host.show();
    }

    void TearDown() override {
        // The views were built from root's providers, so they go before the base class takes its
        // world down.
        views.clear();
        VoiceWorld::TearDown();
    }

    VoicePlayback &playback() { return root->providers.voicePlayback(); }

    // A note of `seconds` of sine, as a recorder would send it.
    ChatsModel::Message sendNote(double seconds, std::optional<QByteArray> wave = QByteArray(48, char(20))) {
        // The same number sets the length of the audio and the length declared in the message, so
        // the two agree up to what the encoding adds.
        return sendBytes(sineNote(seconds), seconds, std::move(wave));
    }

    // The declared length is taken as given and never compared with the bytes, which lets a test
    // send a clock that differs from the audio, or bytes that are no audio at all.
    ChatsModel::Message sendBytes(const QByteArray &bytes, double seconds, std::optional<QByteArray> wave) {
        ChatsModel::MediaSend options;
        options.duration = seconds;
        options.wave = std::move(wave);
        options.name = QStringLiteral("голосовое");
        return send(bytes, QStringLiteral("audio/mp4"), QStringLiteral("voice"), options);
    }

    // Bob's view of a note, laid out at the size buildAttachment gives it.
    VoiceAttachment &viewOf(const ChatsModel::Message &sent, int top = 0) {
        const ChatMessage message = received(sent);
        std::unique_ptr<QWidget> view =
            buildAttachment(root->providers, message, *sent->media(), false, 300, AttachmentOptions{}, &host);
        auto *voice = dynamic_cast<VoiceAttachment *>(view.get());
        EXPECT_TRUE(voice) << "buildAttachment gives voice notes their view";
        view->move(0, top);
        view->show();
        views.push_back(std::move(view));
        // The reference outlives later calls: when the vector grows it moves the pointers, not the
        // widgets they own.
        return *voice;
    }

    static void tap(VoiceAttachment &view, QPointF at) {
        QTest::mouseClick(&view, Qt::LeftButton, Qt::NoModifier, at.toPoint());
    }
    static void tapButton(VoiceAttachment &view) { tap(view, view.buttonRect().center()); }
    // `x` counts pixels from the wave's left edge, so the share of the wave's width is the share
    // of the note asked for.
    static void touchWave(VoiceAttachment &view, double x) {
        QTest::mousePress(&view, Qt::LeftButton, Qt::NoModifier,
                          QPointF(view.waveRect().left() + x, view.waveRect().center().y()).toPoint());
        QTest::mouseRelease(&view, Qt::LeftButton, Qt::NoModifier,
                            QPointF(view.waveRect().left() + x, view.waveRect().center().y()).toPoint());
    }

    Root *root = nullptr;
    QWidget host;
    // Each view also has `host` as its Qt parent. Declared after `host`, the vector is destroyed
    // first, and each view leaves its parent as it dies; the other way round, `host` would delete
    // the views and the pointers would delete them again.
    std::vector<std::unique_ptr<QWidget>> views;
};

TEST_F(VoicePlaybackTest, ATapLoadsPlaysAndEndsWithoutStartingTheNext) {
    const ChatsModel::Message first = sendNote(1.5);
    const ChatsModel::Message second = sendNote(1.0);
    VoiceAttachment &view = viewOf(first);
    VoiceAttachment &next = viewOf(second, 60);
    // The label rounds to the nearest second: 1.5 s reads 0:02, while 12.4 s further down reads
    // 0:12.
    EXPECT_EQ(view.timeText(), u"0:02");
    EXPECT_EQ(view.ring(), nullptr);
    tapButton(view);
    // Checked with no spin after the tap, so loading has to begin within the click itself.
    EXPECT_TRUE(playback().loading());
    ASSERT_NE(view.ring(), nullptr) << "the spinner while loading";
    EXPECT_TRUE(view.ring()->spinning());
    ASSERT_TRUE(spinUntil([&] { return playback().playing(); }));
    EXPECT_EQ(view.ring(), nullptr);
    EXPECT_EQ(view.chipText(), u"1×") << "the chip shows while the note plays";
    EXPECT_TRUE(next.chipText().isEmpty());
    ASSERT_TRUE(spinUntil([&] { return playback().position() > 0.3; }));
    EXPECT_EQ(view.timeText(), u"0:00") << "a playing note counts up";
    ASSERT_TRUE(spinUntil([&] { return !playback().playing(); }, 10000));
    EXPECT_EQ(playback().position(), 0.0);
    EXPECT_EQ(view.timeText(), u"0:02") << "the note's length again";
    EXPECT_TRUE(view.chipText().isEmpty()) << "no chip on a paused note at 1×";
    // Leaves time for a wrongly started next note to show itself before the checks.
    spinFor(500);
    EXPECT_EQ(playback().currentId(), first->media()->id) << "the next note does not start";
    EXPECT_FALSE(playback().playing());
    // A tap on the ended note plays it again from the start.
    tapButton(view);
    ASSERT_TRUE(spinUntil([&] { return playback().playing(); }));
}

TEST_F(VoicePlaybackTest, TheRateChipCyclesAndIsStored) {
    VoiceAttachment &view = viewOf(sendNote(3.0));
    tapButton(view);
    ASSERT_TRUE(spinUntil([&] { return playback().playing(); }));
    // The order starts from the rate after 1×, the one in force when the note begins, and the last
    // step closes the circle.
    const struct {
        const char16_t *chip;
        double stored;
    } steps[] = {{u"1,5×", 1.5}, {u"2×", 2.0}, {u"1×", 1.0}};
    for (const auto &step : steps) {
        // The chip can be tapped here because the note is playing; a paused note at 1× has none.
        tap(view, view.chipRect().center());
        EXPECT_EQ(view.chipText(), QString::fromUtf16(step.chip));
        EXPECT_EQ(bob->prefs().voiceRate(), step.stored);
        EXPECT_NEAR(playback().player()->speed(), step.stored, 1e-9);
    }
    bob->prefs().setVoiceRate(1.25);
    playback().nextRate();
    EXPECT_EQ(bob->prefs().voiceRate(), 1.0) << "a rate outside the list goes to 1";
}

TEST_F(VoicePlaybackTest, ATouchOnTheWaveSeeksOnlyTheCurrentNote) {
    VoiceAttachment &view = viewOf(sendNote(4.0));
    VoiceAttachment &other = viewOf(sendNote(4.0), 60);
    tapButton(view);
    // The length is awaited too, since the expected place is worked out from it.
    ASSERT_TRUE(spinUntil([&] { return playback().playing() && playback().duration() > 0; }));
    // Pausing makes the position stand still, so any later change comes from a seek.
    tapButton(view);
    ASSERT_TRUE(spinUntil([&] { return !playback().playing(); }));
    // 85 is half of the 170 px wave, so the 4 s note should go to about 2 s.
    touchWave(view, 85);
    ASSERT_TRUE(spinUntil([&] { return std::abs(playback().position() - playback().duration() / 2) < 0.1; }));
    // The player reports the asked place first and the sample it landed on later.
    double at = playback().position();
    // Each pass waits, stores the new position in `at` and compares it with the one before; two
    // equal readings in a row mean the player has settled.
    ASSERT_TRUE(spinUntil([&] {
        spinFor(300);
        const double before = std::exchange(at, playback().position());
        return before == at;
    }));
    // If this touch did seek, 150 of 170 px would mean about 3.5 s, far outside the tolerance
    // around 2 s.
    touchWave(other, 150);
    spinFor(300);
    EXPECT_NEAR(playback().position(), at, 0.05) << "the other note is not current";
}

TEST_F(VoicePlaybackTest, ATouchOnTheWaveWhileTheNoteLoadsSeeksOnceItsLengthIsKnown) {
    VoiceAttachment &view = viewOf(sendNote(20.0));
    tapButton(view);
    // Fatal, because a touch after the load would test the ordinary seek instead.
    ASSERT_TRUE(playback().loading());
    // Nine tenths of 20 s is 18 s, comfortably past the 15 s awaited below.
    touchWave(view, VoiceAttachment::kWave.width() * 0.9);
    // Played from the start, the note could not be this far within the limit.
    EXPECT_TRUE(spinUntil([&] { return playback().playing() && playback().position() > 15.0; }, 10000))
        << playback().position();
}

TEST_F(VoicePlaybackTest, ThePlayingTimeNeverPassesTheLabel) {
    // The encoded file runs past the clock the note was sent with.
    const ChatsModel::Message sent = sendBytes(sineNote(5.0), 3.4, QByteArray(48, char(20)));
    VoiceAttachment &view = viewOf(sent);
    EXPECT_EQ(view.timeText(), u"0:03");
    bob->prefs().setVoiceRate(2.0);
    QStringList pastTheClock;
    double mostProgress = 0;
    // Context object of the connection. Declared after the list and the maximum, it is destroyed
    // before them, so the lambda cannot run on variables that are gone.
    QObject watch;
    QObject::connect(&playback(), &VoicePlayback::changed, &watch, [&] {
        // From 3.5 s on, plain rounding would give 0:04, so these are the moments when the label
        // must be held at the sent 3.4 s.
        if (playback().playing() && playback().position() > 3.5) {
            pastTheClock.append(view.timeText());
            mostProgress = std::max(mostProgress, playback().progressOf(*sent->media()));
        }
    });
    tapButton(view);
    ASSERT_TRUE(spinUntil([&] { return playback().playing(); }));
    ASSERT_TRUE(spinUntil([&] { return !playback().playing(); }, 10000));
    // Without this the loop below would pass with nothing to check.
    ASSERT_FALSE(pastTheClock.isEmpty()) << "the player went on past the sent length";
    for (const QString &text : pastTheClock) {
        EXPECT_EQ(text, u"0:03");
    }
    // Equality with the maximum proves both that the progress reaches 1 and that it never exceeds
    // it; at 4 s an unlimited value would be 4 / 3.4, about 1.18.
    EXPECT_EQ(mostProgress, 1.0);
}

TEST_F(VoicePlaybackTest, BubblesOfOneNoteShareTheStateAndTheLastTapWins) {
    const ChatsModel::Message a = sendNote(2.0);
    const ChatsModel::Message b = sendNote(2.0);
    VoiceAttachment &one = viewOf(a);
    VoiceAttachment &same = viewOf(a, 60);
    VoiceAttachment &other = viewOf(b, 120);
    tapButton(one);
    ASSERT_TRUE(spinUntil([&] { return playback().playing(); }));
    EXPECT_EQ(same.chipText(), u"1×");
    EXPECT_EQ(one.chipText(), same.chipText());

    // The pause comes from the bubble that was not tapped first, so control is shared as well as
    // display.
    tapButton(same);
    ASSERT_TRUE(spinUntil([&] { return !playback().playing(); }));
    // Two quick taps: the later note is played, the earlier load opens nothing.
    tapButton(one);
    // No event loop runs between the two taps, so the second arrives before the first can finish
    // any pending work.
    tapButton(other);
    ASSERT_TRUE(spinUntil([&] { return playback().playing() && !playback().loading(); }));
    EXPECT_EQ(playback().currentId(), b->media()->id);
    // Gives a late result of the first note's load the chance to take over, which the next checks
    // rule out.
    spinFor(500);
    EXPECT_EQ(playback().currentId(), b->media()->id);
    EXPECT_FALSE(playback().isCurrent(*a->media()));
    EXPECT_TRUE(one.chipText().isEmpty());
    EXPECT_EQ(other.chipText(), u"1×");
}

TEST_F(VoicePlaybackTest, APurgedNoteReturnsToItsPlayMarkAndTheNextTapFetchesAgain) {
    const ChatsModel::Message sent = sendNote(2.0);
    const QString id = sent->media()->id;
    // Purged before the first tap, so the message still arrives but its bytes can no longer be
    // fetched.
    control(QStringLiteral("/control/media/%1/purge").arg(id), Json::object());
    VoiceAttachment &view = viewOf(sent);
    tapButton(view);
    ASSERT_TRUE(spinUntil([&] { return !playback().loading(); }));
    EXPECT_FALSE(playback().currentId());
    EXPECT_EQ(view.ring(), nullptr);
    EXPECT_EQ(view.timeText(), u"0:02");
    EXPECT_FALSE(view.timeIsError()) << "a load failure shows nowhere";
    // One tap makes one request, with no silent retry; the second tap below brings the count to
    // two, so the failure is not remembered.
    EXPECT_EQ(getsOf(id), 1);
    tapButton(view);
    ASSERT_TRUE(spinUntil([&] { return !playback().loading(); }));
    EXPECT_EQ(getsOf(id), 2);
}

TEST_F(VoicePlaybackTest, AnUnplayableNoteShowsThePlayersErrorInTheErrorColour) {
    // These bytes are stored and fetched like any note, so the failure comes from the player and
    // not from the load.
    VoiceAttachment &view = viewOf(sendBytes(QByteArray(4000, 'x'), 2.0, std::nullopt));
    tapButton(view);
    ASSERT_TRUE(spinUntil([&] { return view.timeIsError(); }, 10000));
    EXPECT_TRUE(view.timeText().startsWith(u"Не удалось воспроизвести: ")) << view.timeText().toStdString();
    const QRgb error = ThemeManager::of(&view).scheme.error;
    bool found = false;
    for (const DrawnText &t : recordTexts(view)) {
        if (t.text.startsWith(u"Не удалось")) {
            found = true;
            // `rgb()` drops the alpha, so only the hue of the drawn text is compared with the
            // theme.
            EXPECT_EQ(t.colour.rgb(), QColor::fromRgba(error).rgb());
        }
    }
    EXPECT_TRUE(found);
}

TEST_F(VoicePlaybackTest, HostileLengthsGiveTheFallbacks) {
    const struct {
        std::optional<double> dur;
        const char16_t *time;
    } cases[] = {
        {std::nullopt, u"0:00"},
        {0.0, u"0:00"},
        {-5.0, u"0:00"},
        {std::numeric_limits<double>::quiet_NaN(), u"0:00"},
        {std::numeric_limits<double>::infinity(), u"0:00"},
        {12.4, u"0:12"},
    };
    const ChatsModel::Message sent = sendNote(1.0);
    for (const auto &c : cases) {
        MediaRef ref = *sent->media();
        ref.dur = c.dur;
        // Parented to `host` but on the stack: it is destroyed at the end of each pass and takes
        // itself off the parent's list.
        VoiceAttachment view(root->providers, received(sent), ref, false, &host);
        view.resize(240, 50);
        EXPECT_EQ(view.timeText(), QString::fromUtf16(c.time));
        EXPECT_EQ(playback().progressOf(ref), 0.0);
    }
    MediaRef huge = *sent->media();
    huge.dur = 1e300;
    VoiceAttachment view(root->providers, received(sent), huge, false, &host);
    // Only some text is required here, as no sensible clock exists for such a length.
    EXPECT_FALSE(view.timeText().isEmpty());

    // Seconds become whole milliseconds: 6.2 gives 6200, 0.4 ms gives 0, values that are negative
    // or not finite give 0, and huge ones stop at 1e15, so the conversion stays within qint64.
    const struct {
        double seconds;
        qint64 ms;
    } whole[] = {{-1, 0}, {0, 0}, {std::numeric_limits<double>::quiet_NaN(), 0},
                 {std::numeric_limits<double>::infinity(), 0}, {1e300, qint64(1e15)}, {6.2, 6200}, {0.0004, 0}};
    for (const auto &w : whole) {
        EXPECT_EQ(VoicePlayback::wholeMs(w.seconds), w.ms) << w.seconds;
    }
}

TEST(VoiceRate, ChipTexts) {
    EXPECT_EQ(VoiceAttachment::rateText(1.0), u"1×");
    EXPECT_EQ(VoiceAttachment::rateText(1.5), u"1,5×");
    EXPECT_EQ(VoiceAttachment::rateText(2.0), u"2×");
}

// The waves a peer may send, drawn into a picture larger than the area:
// nothing lands outside the area.
TEST(WavePainterTest, AnyWaveStaysWithinItsArea) {
    // Leaves a margin of 10 px on every side of the 190 × 46 picture, where stray paint would
    // show.
    const QRectF area(10, 10, 170, 26);
    const QByteArray waves[] = {QByteArray(), QByteArray(24, char(12)), QByteArray(48, char(31)),
                                QByteArray(300, char(200)), QByteArray(48, char(255))};
    for (const QByteArray &wave : waves) {
        QImage image(190, 46, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        QPainter painter(&image);
        WavePainter::paint(painter, area, wave, 0.5, Qt::blue, Qt::gray);
        painter.end();
        for (int y = 0; y < image.height(); ++y) {
            for (int x = 0; x < image.width(); ++x) {
                // Tests pixel centres against the area grown by half a pixel, so the one-pixel
                // ring around it may hold smoothed edges: column 9 has its centre at 9.5 and is
                // let off, column 8 is not.
                if (!area.adjusted(-0.5, -0.5, 0.5, 0.5).contains(QPointF(x + 0.5, y + 0.5))) {
                    ASSERT_EQ(qAlpha(image.pixel(x, y)), 0) << wave.size() << " levels, at " << x << "," << y;
                }
            }
        }
    }
    // 24 levels: each serves two bars; none: every bar is 4.
    QByteArray ramp;
    for (int i = 0; i < 24; ++i) {
        ramp.append(char(i));
    }
    for (int i = 0; i < 48; ++i) {
        // With half as many levels as bars, bars 0 and 1 read level 0, and bars 46 and 47 read
        // level 23.
        EXPECT_EQ(WavePainter::levelOf(ramp, i), i / 2);
        EXPECT_EQ(WavePainter::levelOf(QByteArray(), i), 4);
    }
    // The byte must be read as unsigned and then limited to 31; where char is signed, 200 would
    // otherwise count as -56.
    EXPECT_EQ(WavePainter::levelOf(QByteArray(1, char(200)), 0), 31);
}

// A 12.4 s note at 6.2 s: the bars up to number 23 in the accent, the rest muted.
TEST(WavePainterTest, TheProgressColoursTheBarsUpToIt) {
    const QRectF area(0, 0, 170, 26);
    QImage image(170, 26, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::white);
    QPainter painter(&image);
    const QColor accent(0, 0, 255);
    const QColor muted(255, 0, 0);
    WavePainter::paint(painter, area, QByteArray(48, char(31)), 6.2 / 12.4, accent, muted);
    painter.end();
    const double column = 170.0 / 48;
    for (int bar = 0; bar < 48; ++bar) {
        // Samples the middle of each column, about 3.54 px wide: bar 23 is read at x = 83. Bars of
        // the top level cover row 13.
        const QRgb pixel = image.pixel(int(column * (bar + 0.5)), 13);
        // A white pixel has both channels high and so counts as neither colour; a missing bar
        // therefore fails one of the two checks.
        const bool blue = qBlue(pixel) > 200 && qRed(pixel) < 60;
        const bool red = qRed(pixel) > 200 && qBlue(pixel) < 60;
        EXPECT_EQ(blue, bar <= 23) << "bar " << bar;
        EXPECT_EQ(red, bar > 23) << "bar " << bar;
    }
    // An empty wave: 48 bars of level 4, about 3.4 px high.
    QImage empty(170, 26, QImage::Format_ARGB32_Premultiplied);
    empty.fill(Qt::white);
    QPainter p2(&empty);
    WavePainter::paint(p2, area, QByteArray(), 0, accent, muted);
    p2.end();
    for (int bar = 0; bar < 48; ++bar) {
        const int x = int(column * (bar + 0.5));
        // Bars stand on the bottom edge: 3.4 px up from 26 ends near 22.6, so row 25 is painted
        // and row 20 stays white.
        EXPECT_NE(empty.pixel(x, 25), qRgb(255, 255, 255)) << "bar " << bar;
        EXPECT_EQ(empty.pixel(x, 20), qRgb(255, 255, 255)) << "bar " << bar;
    }
}

} // namespace
} // namespace tazu::test
