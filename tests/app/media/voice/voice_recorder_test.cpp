/*
 * Runs the voice recorder against real child processes and checks what it leaves behind. The
 * fixture starts a private PulseAudio and moves TMPDIR, so each test can count the recorder's
 * folders and look for its parecord and ffmpeg children after a stop, a cancel or a failed start.
 * Stub programs stand in where a missing or silent microphone is needed. The level and waveform
 * tests call static functions with plain numbers and need no sound, and the last test checks that
 * the circle recorder refuses to start.
 */
#include "fixtures/pulse_audio/pulse_audio.h"
#include "support/run_sync.h"
#include "support/test_media.h"

#include "app/media/circle_recorder.h"
#include "app/media/recorder_exception.h"
#include "app/media/voice_recorder.h"

#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace tazu::test {
namespace {

// The recorder through the real parecord and ffmpeg, from the private
// PulseAudio's sine source, with a temporary directory of the test's own.
class VoiceRecorderTest : public ::testing::Test {
protected:
    // The ASSERTs end the setup early, and gtest then skips the test body, so no test records
    // without a sound source.
    void SetUp() override {
        ASSERT_TRUE(startPulseAudio());
        ASSERT_TRUE(tmp.isValid());
        oldTmp = qgetenv("TMPDIR");
        qputenv("TMPDIR", tmp.path().toLocal8Bit());
    }
    void TearDown() override { qputenv("TMPDIR", oldTmp); }

    [[nodiscard]] QStringList leftInTmp() const {
        // Stub programs keep folders of their own there too.
        return QDir(tmp.path()).entryList({QStringLiteral("tazu_voice*")},
                                          QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden);
    }

    // Waits with the event loop running, since the recorder hears from its child processes through
    // it. A plain sleep would hold the recorder up as well.
    static void spin(int ms) {
        QEventLoop loop;
        QTimer::singleShot(ms, &loop, &QEventLoop::quit);
        loop.exec();
    }

    static QList<qint64> recorderPids() { return childPids(QStringLiteral("parecord")) + childPids(QStringLiteral("ffmpeg")); }

    // Checks once, without waiting: the children must have ended by the time the awaited call
    // returns.
    static void expectGone(const QList<qint64> &pids) {
        for (const qint64 pid : pids) {
            EXPECT_FALSE(processAlive(pid)) << "child " << pid << " is left";
        }
    }

    QTemporaryDir tmp;
    QByteArray oldTmp;
};

TEST_F(VoiceRecorderTest, TwoSecondsBecomeAnAacNoteWithItsWaveform) {
    const std::shared_ptr<VoiceRecorder> recorder = VoiceRecorder::make();
    runSync(recorder->start());
    // Started only after start() has returned, so a little sound may already be recorded. The 0.3
    // seconds allowed on the upper bound below cover that.
    QElapsedTimer held;
    held.start();
    // The file waits in a private folder of its own.
    ASSERT_EQ(leftInTmp().size(), 1);
    const QFileInfo folder(tmp.path() + QLatin1Char('/') + leftInTmp().first());
    EXPECT_EQ(folder.permissions() & (QFile::ReadGroup | QFile::ReadOther | QFile::WriteOther | QFile::ExeOther), 0);
    EXPECT_TRUE(QFileInfo(recorder->path()).fileName().startsWith(QStringLiteral("tazu_voice_")));
    EXPECT_TRUE(recorder->path().endsWith(QStringLiteral(".m4a")));
    // Taken while recording, because after the stop there would be nothing left to list. The two
    // are parecord and the ffmpeg that encodes.
    const QList<qint64> pids = recorderPids();
    EXPECT_EQ(pids.size(), 2);
    spin(2000);
    EXPECT_GT(recorder->level(), 0.0);
    const std::optional<VoiceRecording> note = runSync(recorder->stop());
    // A slow machine holds the recording open for longer than the two seconds asked.
    const double heldSeconds = double(held.elapsed()) / 1000;
    runSync(recorder->dispose());
    ASSERT_TRUE(note);
    EXPECT_EQ(note->mime, QStringLiteral("audio/mp4"));
    EXPECT_GE(note->seconds, 1.7);
    EXPECT_LE(note->seconds, heldSeconds + 0.3);
    // The wave has a fixed 48 steps whatever the length. The source is a steady tone, so no step
    // may be 0, and 31 is the highest level.
    ASSERT_EQ(note->wave.size(), 48);
    for (const char level : note->wave) {
        EXPECT_GT(int(level), 0);
        EXPECT_LE(int(level), 31);
    }
    EXPECT_TRUE(leftInTmp().isEmpty()) << leftInTmp().join(u' ').toStdString();
    expectGone(pids);

    QTemporaryDir out;
    const QString file = out.filePath(QStringLiteral("note.m4a"));
    QFile write(file);
    ASSERT_TRUE(write.open(QIODevice::WriteOnly));
    write.write(note->bytes);
    write.close();
    const auto probe = probeFile(file);
    const auto audio = streamOf(probe, "audio");
    ASSERT_FALSE(audio.is_null());
    EXPECT_EQ(audio.value("codec_name", ""), "aac");
    EXPECT_EQ(audio.value("profile", ""), "LC");
    EXPECT_EQ(audio.value("sample_rate", ""), "44100");
    EXPECT_EQ(audio.value("channels", 0), 1);
    // ffprobe gives the bit rate as text in bits per second. The 48 kbit/s aimed at may come out
    // between 36 and 60 on so short a note.
    const double kbps = std::stod(audio.value("bit_rate", std::string("0"))) / 1000.0;
    EXPECT_NEAR(kbps, 48.0, 12.0);
    // The file lasts as long as the note says, which a loaded machine can
    // stretch past the two seconds asked (bounded above).
    EXPECT_NEAR(std::stod(probe["format"].value("duration", std::string("0"))), note->seconds, 0.4);
}

TEST_F(VoiceRecorderTest, CancelLeavesNoFileFolderOrProgram) {
    const std::shared_ptr<VoiceRecorder> recorder = VoiceRecorder::make();
    runSync(recorder->start());
    const QList<qint64> pids = recorderPids();
    EXPECT_EQ(pids.size(), 2);
    spin(300);
    runSync(recorder->cancel());
    // Checked before dispose(), so the cleaning up has to be the work of cancel() itself.
    EXPECT_TRUE(leftInTmp().isEmpty());
    expectGone(pids);
    runSync(recorder->dispose());
}

TEST_F(VoiceRecorderTest, MissingParecordIsThePlatformsError) {
    StubPrograms stubs;
    // ffmpeg alone on PATH.
    stubs.add(QStringLiteral("ffmpeg"), QStringLiteral("exec /usr/bin/ffmpeg \"$@\""));
    const QByteArray path = qgetenv("PATH");
    qputenv("PATH", stubs.path().toLocal8Bit());
    const std::shared_ptr<VoiceRecorder> recorder = VoiceRecorder::make();
    try {
        runSync(recorder->start());
        ADD_FAILURE() << "the start fails";
    } catch (const RecorderException &) {
        ADD_FAILURE() << "not the recorder's own refusal";
    } catch (const TazuError &error) {
        EXPECT_TRUE(error.message().contains(QStringLiteral("parecord"))) << error.message().toStdString();
    }
    qputenv("PATH", path);
    // ffmpeg could be started here, so the failure of parecord must not leave it running.
    EXPECT_TRUE(recorderPids().isEmpty());
    runSync(recorder->dispose());
    EXPECT_TRUE(leftInTmp().isEmpty());
}

TEST_F(VoiceRecorderTest, SilentMicrophoneTimesOutAndIsKilled) {
    StubPrograms stubs;
    QTemporaryDir marks;
    const QString pidFile = marks.filePath(QStringLiteral("pid"));
    // exec keeps the process id that the shell has just written down, but the process is then
    // called sleep. recorderPids() searches by name and would miss it, hence the file.
    stubs.add(QStringLiteral("parecord"), QStringLiteral("echo $$ > '%1'\nexec sleep 600").arg(pidFile));
    // A limit of 400 ms keeps the test short; the stub stays silent for far longer.
    const std::shared_ptr<VoiceRecorder> recorder = VoiceRecorder::make({std::chrono::milliseconds(400)});
    try {
        runSync(recorder->start());
        ADD_FAILURE() << "the start fails";
    } catch (const RecorderException &error) {
        EXPECT_EQ(error.message(),
                  QStringLiteral("Микрофон не отвечает. Проверьте, не занят ли он другой программой, и попробуйте ещё раз"));
    }
    QFile file(pidFile);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const qint64 pid = file.readAll().trimmed().toLongLong();
    // Guards the next check: an empty file would give 0, which is no child's id.
    ASSERT_GT(pid, 0);
    EXPECT_FALSE(processAlive(pid));
    EXPECT_TRUE(recorderPids().isEmpty());
    runSync(recorder->dispose());
    EXPECT_TRUE(leftInTmp().isEmpty());
}

TEST(VoiceLevels, ReadingsInDbfsBecomeLevels) {
    const struct {
        double dbfs;
        double level;
    } cases[] = {
        {-std::numeric_limits<double>::infinity(), 0.0},
        {-80, 0.0},
        {-50, 0.0},
        {-25, 0.5},
        {-5, 0.9},
        {0, 1.0},
        {6, 1.0},
        {std::numeric_limits<double>::quiet_NaN(), 0.0},
    };
    for (const auto &c : cases) {
        EXPECT_DOUBLE_EQ(VoiceRecorder::levelOf(c.dbfs), c.level) << c.dbfs;
    }
}

TEST(VoiceWave, BucketsTakeThePeakOfTheirSamples) {
    // No samples still give a full wave of 48 zeros, so the length never depends on the input.
    EXPECT_EQ(VoiceRecorder::waveOf({}), QByteArray(48, '\0'));

    // Ten readings of distinct levels: which one each bucket shows.
    QList<double> ten;
    for (int i = 0; i < 10; ++i) {
        ten.append((i + 1) / 10.0);
    }
    const QByteArray wave = VoiceRecorder::waveOf(ten);
    ASSERT_EQ(wave.size(), 48);
    // With fewer readings than buckets, readings repeat. Bucket 5 falls at 5 * 10 / 48 = 1.04 and
    // shows reading 1, stored as 0.2 * 31 = 6.2, so 6. Bucket 47 falls at 9.79 and shows reading
    // 9.
    const struct {
        int bucket;
        int reading;
    } cover[] = {{0, 0}, {5, 1}, {47, 9}};
    for (const auto &c : cover) {
        EXPECT_EQ(int(wave[c.bucket]), int(std::round(ten[c.reading] * 31))) << "bucket " << c.bucket;
    }

    // A peak of 0.5 is stored as 16 (halves away from zero); full is 31.
    EXPECT_EQ(VoiceRecorder::waveOf({0.5}), QByteArray(48, char(16)));
    EXPECT_EQ(VoiceRecorder::waveOf({1.0}), QByteArray(48, char(31)));

    // More samples than buckets: each bucket keeps the loudest of its share.
    QList<double> many(480, 0.0);
    // 480 samples give each bucket ten. The last one covers 470 to 479, so a single peak at 479
    // fills bucket 47 and must not spill into 46.
    many[479] = 1.0;
    const QByteArray tail = VoiceRecorder::waveOf(many);
    EXPECT_EQ(int(tail[47]), 31);
    EXPECT_EQ(int(tail[46]), 0);
}

TEST(CircleRecorderTest, HasNoCameraHere) {
    CircleRecorder recorder;
    try {
        runSync(recorder.init());
        ADD_FAILURE() << "init fails";
    } catch (const RecorderException &error) {
        EXPECT_EQ(error.message(), QStringLiteral("На Linux кружки пока не записываются: камера здесь не "
                                                  "поддерживается. Голосовые работают"));
    }
    // A refused init() must not start the clock.
    EXPECT_EQ(recorder.elapsed().count(), 0);
}

} // namespace
} // namespace tazu::test
