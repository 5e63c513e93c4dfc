#include "app/sound/tone_player.h"

#include "app/look/appearance/temp_data_home.h"
#include "app/sound/call_tones.h"
#include "app/look/wallpaper_store.h"
#include "app/media/mpv_loader.h"
#include "app/sound/sounds.h"
#include "app/media/player/player_world.h"
#include "fixtures/pulse_audio/pulse_audio.h"
#include "fixtures/pulse_audio/sink_recording.h"
#include "support/run_sync.h"
#include "support/stderr_capture.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace tazu::test {
namespace {

constexpr double kRingbackHz = 425;
constexpr double kOwnHz = 550;

// The real libmpv playing into the private PulseAudio, heard on the sink's monitor.
class TonePlayerPulseTest : public ::testing::Test {
protected:
    MpvLoader loader;
    TempDataHome home;
    QTemporaryDir dir;
    std::unique_ptr<TonePlayer> player;
    std::unique_ptr<SinkRecording> recording;

    void SetUp() override {
        TAZU_NEED_LIBMPV(loader);
        ASSERT_TRUE(startPulseAudio());
        player = createTonePlayer(loader, QStringLiteral("pulse"));
        recording = std::make_unique<SinkRecording>();
        ASSERT_TRUE(recording->running());
    }

    void TearDown() override {
        if (player) {
            runSync(player->stop());
        }
    }

    // Plays the bytes looped at the ring's volume; where they begin to sound.
    std::optional<qint64> ring(const QByteArray &bytes) {
        const qint64 mark = recording->size();
        player->play(bytes, 0.7, true);
        return recording->onset(mark);
    }

    // An own sound file of a steady 550 Hz, chosen as the ring sound: what
    // the catalogue makes of the choice. It is quieter than the ring-back, so
    // that a ring-back sounding along pulls the pitch towards its own.
    QByteArray ownRing() {
        const QString path = dir.filePath(QStringLiteral("ring.wav"));
        runProgram(QStringLiteral("ffmpeg"),
                   {QStringLiteral("-hide_banner"), QStringLiteral("-loglevel"), QStringLiteral("error"),
                    QStringLiteral("-y"), QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"),
                    QStringLiteral("aevalsrc=0.25*sin(2*PI*550*t):s=44100:d=2"), QStringLiteral("-c:a"),
                    QStringLiteral("pcm_s16le"), path});
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::ReadOnly));
        const QByteArray bytes = file.readAll();
        const QString stored = runSync(WallpaperStore::save(bytes, QStringLiteral("audio/wav")));
        const ResolvedSound sound = runSync(
            Sounds::resolve(Sounds::fileChoice(stored, QStringLiteral("audio/wav"), QStringLiteral("ring.wav")), true));
        EXPECT_EQ(sound.bytes, bytes);
        EXPECT_EQ(sound.mime, QStringLiteral("audio/wav"));
        return sound.bytes;
    }
};

// The default output is the sound server's own: no client of another sound
// system starts on the way and complains.
TEST_F(TonePlayerPulseTest, TheDefaultOutputRingsOnTheSoundServerAndPrintsNothingForeign) {
    StderrCapture stderrText;
    player = createTonePlayer(loader);
    EXPECT_TRUE(ring(CallTones::ringback()));
    const QByteArray text = stderrText.text();
    EXPECT_FALSE(text.contains("pw.conf") || text.contains("client.conf")) << text.toStdString();
}

TEST_F(TonePlayerPulseTest, TheLoopedRingbackRingsASecondInFiveAndStopSilencesIt) {
    const int before = settledThreadCount();
    const std::optional<qint64> start = ring(CallTones::ringback());
    ASSERT_TRUE(start);
    EXPECT_TRUE(allAt(recording->windows(*start, 0.05, 0.95), kRingbackHz));
    EXPECT_TRUE(allSilent(recording->windows(*start, 1.1, 4.9)));
    EXPECT_TRUE(allAt(recording->windows(*start, 5.15, 5.55), kRingbackHz));

    // Stopped while it sounds.
    runSync(player->stop());
    EXPECT_TRUE(allSilent(recording->windows(recording->size(), 0.3, 0.9)));
    EXPECT_TRUE(threadsBackTo(before));
}

TEST_F(TonePlayerPulseTest, AnOwnFileChosenAsTheRingPlaysItsOwnPitch) {
    const std::optional<qint64> start = ring(ownRing());
    ASSERT_TRUE(start);
    EXPECT_TRUE(allAt(recording->windows(*start, 0.05, 1.5), kOwnHz));
}

TEST_F(TonePlayerPulseTest, OfTwoPlaysBackToBackOnlyTheNewerSounds) {
    const QByteArray own = ownRing();
    StderrCapture capture;
    const qint64 mark = recording->size();
    player->play(CallTones::ringback(), 0.7, true);
    player->play(own, 0.7, true);
    const std::optional<qint64> start = recording->onset(mark);
    ASSERT_TRUE(start);
    // From its first moment on: a trace of the ring-back would pull the pitch down.
    EXPECT_TRUE(allAt(recording->windows(*start, 0, 1.5), kOwnHz));
    EXPECT_FALSE(capture.text().contains("гудок: ")) << capture.text().toStdString();
}

TEST_F(TonePlayerPulseTest, APlayWhileALoopSoundsReplacesIt) {
    const QByteArray own = ownRing();
    const std::optional<qint64> start = ring(CallTones::ringback());
    ASSERT_TRUE(start);
    ASSERT_TRUE(allAt(recording->windows(*start, 0.05, 0.25), kRingbackHz));

    // Within the ring-back's one-second burst, which would go on under the new sound.
    const qint64 mark = recording->size();
    player->play(own, 0.7, true);
    // A busy machine takes a while to open the new sound: from where it is first heard.
    std::optional<double> heard;
    for (const SinkRecording::Window &w : recording->windows(mark, 0, 3)) {
        if (!heard && allAt({w}, kOwnHz)) {
            heard = w.start;
        }
    }
    ASSERT_TRUE(heard);
    EXPECT_TRUE(allAt(recording->windows(mark, *heard, *heard + 1.2), kOwnHz));
}

} // namespace
} // namespace tazu::test
