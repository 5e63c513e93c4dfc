#include "app/calls/tone_player.h"

#include "app/appearance/temp_data_home.h"
#include "app/calls/call_tones.h"
#include "app/media/mpv_loader.h"
#include "app/notify/sounds.h"
#include "app/player/player_world.h"
#include "app/ui/appearance/wallpaper_store.h"
#include "fixtures/pulse_audio/pulse_audio.h"
#include "fixtures/signal_checks/signal_checks.h"
#include "support/run_sync.h"
#include "support/stderr_capture.h"

#include <QProcess>
#include <QtEndian>
#include <QTest>

#include <gtest/gtest.h>

namespace tazu::test {
namespace {

constexpr int kRate = 44100;
constexpr int kWaitMs = 10000;
// Above this level (full scale 1.0) a stretch of the sink counts as sounding.
constexpr double kSounding = 0.01;
constexpr double kRingbackHz = 425;
constexpr double kOwnHz = 550;

qint64 samplesOf(double seconds) {
    return static_cast<qint64>(seconds * kRate);
}

// What the private sound server's output sink plays, read from its monitor
// as it comes (44.1 kHz mono).
class SinkRecording final {
public:
    SinkRecording() {
        QObject::connect(&_process, &QProcess::readyReadStandardOutput,
                         [this] { _pcm.append(_process.readAllStandardOutput()); });
        _process.start(QStringLiteral("parecord"),
                       {QStringLiteral("--server=") + pulseServer(), QStringLiteral("--device=") + kPulseSink +
                            QStringLiteral(".monitor"),
                        QStringLiteral("--raw"), QStringLiteral("--format=s16le"), QStringLiteral("--rate=44100"),
                        QStringLiteral("--channels=1"), QStringLiteral("--latency-msec=20")});
    }
    ~SinkRecording() {
        _process.kill();
        _process.waitForFinished();
    }
    SinkRecording(const SinkRecording &) = delete;
    SinkRecording &operator=(const SinkRecording &) = delete;

    // Whether samples come.
    [[nodiscard]] bool running() {
        return QTest::qWaitFor([this] { return size() > samplesOf(0.1); }, kWaitMs);
    }
    // Samples received so far.
    [[nodiscard]] qint64 size() const { return _pcm.size() / 2; }
    // The first sample at or after `from` that begins a sounding 10 ms, once it comes.
    [[nodiscard]] std::optional<qint64> onset(qint64 from) {
        const qint64 step = samplesOf(0.01);
        qint64 at = from;
        std::optional<qint64> found;
        (void)QTest::qWaitFor(
            [&] {
                for (; at + step <= size(); at += step) {
                    if (rms(samples(at, at + step)) > kSounding) {
                        found = at;
                        return true;
                    }
                }
                return false;
            },
            kWaitMs);
        return found;
    }
    // The tenths of a second from `from` to `to` seconds after the sample
    // `origin`, once recorded: how loud each is, and its pitch.
    struct Window {
        double start;
        double level;
        double hz;
    };
    [[nodiscard]] QList<Window> windows(qint64 origin, double from, double to) {
        QList<Window> out;
        const qint64 end = origin + samplesOf(to);
        if (!reach(end)) {
            return out;
        }
        const qint64 step = samplesOf(0.1);
        for (qint64 at = origin + samplesOf(from); at + step <= end; at += step) {
            const std::vector<float> part = samples(at, at + step);
            out << Window{static_cast<double>(at - origin) / kRate, rms(part), zeroCrossingFrequency(part, kRate)};
        }
        return out;
    }

private:
    [[nodiscard]] std::vector<float> samples(qint64 from, qint64 to) const {
        std::vector<float> out;
        for (qint64 i = std::max<qint64>(from, 0); i < std::min(to, size()); ++i) {
            out.push_back(static_cast<float>(qFromLittleEndian<qint16>(_pcm.constData() + 2 * i)) / 32768.0F);
        }
        return out;
    }
    // Waits until the recording holds `count` samples.
    [[nodiscard]] bool reach(qint64 count) {
        return QTest::qWaitFor([&] { return size() >= count; }, kWaitMs);
    }

    QProcess _process;
    QByteArray _pcm;
};

testing::AssertionResult allAt(const QList<SinkRecording::Window> &windows, double hz) {
    if (windows.isEmpty()) {
        return testing::AssertionFailure() << "nothing recorded";
    }
    for (const auto &window : windows) {
        if (window.level <= kSounding || std::abs(window.hz - hz) > hz * 0.03) {
            return testing::AssertionFailure() << "at " << window.start << " s: level " << window.level << ", "
                                               << window.hz << " Hz instead of " << hz;
        }
    }
    return testing::AssertionSuccess();
}

testing::AssertionResult allSilent(const QList<SinkRecording::Window> &windows) {
    if (windows.isEmpty()) {
        return testing::AssertionFailure() << "nothing recorded";
    }
    for (const auto &window : windows) {
        if (window.level > kSounding) {
            return testing::AssertionFailure() << "at " << window.start << " s: level " << window.level;
        }
    }
    return testing::AssertionSuccess();
}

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
    player->play(own, 0.7, true);
    EXPECT_TRUE(allAt(recording->windows(recording->size(), 0.4, 1.6), kOwnHz));
}

} // namespace
} // namespace tazu::test
