// Videos prepared with the real ffprobe and ffmpeg on clips made by the test,
// and with stub programs first on PATH for the failures a real program
// rarely shows.

#include "app/data/qstring_print.h"
#include "app/media/video_compression.h"
#include "support/run_sync.h"
#include "support/test_media.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace tazu::test {
namespace {

using Json = nlohmann::ordered_json;

const QString kMp4 = QStringLiteral("video/mp4");

// Runs the task to its end and gives back the message of a TazuError. A task that succeeds gives a
// fixed text instead, so an unexpected success shows up as a mismatch in the caller's comparison.
// Exceptions outside the TazuError family pass through and fail the test.
template<typename T>
QString errorOf(QCoro::Task<T> task) {
    try {
        runSync(std::move(task));
    } catch (const TazuError &error) {
        return error.message();
    }
    return QStringLiteral("(no failure)");
}

QByteArray readFile(const QString &path) {
    QFile file(path);
    // EXPECT rather than ASSERT, because ASSERT returns without a value and cannot stand in a
    // function that returns one. After a failed open the test is marked failed and goes on with an
    // empty array.
    EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << path.toStdString();
    return file.readAll();
}

// Every test gets its own temporary location, so leftovers can be counted.
class VideoPrep : public ::testing::Test {
protected:
    // TMPDIR has to point at the test's folder before any video is opened. Both temporary
    // directories are members, built before SetUp, so they themselves lie in the outer location.
    void SetUp() override {
        _oldTmp = qgetenv("TMPDIR");
        qputenv("TMPDIR", QFile::encodeName(_tmp.path()));
    }
    void TearDown() override { qputenv("TMPDIR", _oldTmp); }

    // Counts only entries with the prefix of the preparation folders, so other temporary files
    // made during a test do not matter. Hidden ones are listed too.
    [[nodiscard]] QStringList leftovers() const {
        return QDir(_tmp.path()).entryList({QStringLiteral("tazu-video-*")}, QDir::AllEntries | QDir::Hidden);
    }
    [[nodiscard]] QString clip(const char *name, const ClipSpec &spec) const {
        const QString path = _media.filePath(QString::fromLatin1(name));
        makeClip(path, spec);
        return path;
    }
    // Opens from memory with a fresh cancellation. The name is passed apart from the path, so a
    // test can give a clip any file name it likes, as the extension test does.
    [[nodiscard]] std::unique_ptr<VideoCompression> openClip(const QString &path, const QString &name) const {
        return runSync(VideoCompression::open(readFile(path), name, kMp4, cancellation()));
    }
    [[nodiscard]] Json probeBytes(const QByteArray &bytes) const {
        const QString path = _media.filePath(QStringLiteral("probed.mp4"));
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(bytes);
        // Closing flushes QFile's buffer. Without it the probe could read a file that is still
        // short.
        file.close();
        return probeFile(path);
    }
    // A new object for each call, since one that has been cancelled stays cancelled and would stop
    // later work as well.
    [[nodiscard]] static VideoCompression::Cancellation cancellation() {
        return std::make_shared<VideoCancellation>();
    }

    // Clips and helper files live here, apart from the TMPDIR folder, which tests reach only
    // through leftovers().
    QTemporaryDir _media;

private:
    QTemporaryDir _tmp;
    QByteArray _oldTmp;
};

TEST_F(VideoPrep, DimensionsAtEachQuality) {
    struct Case {
        int width, height;
        VideoQuality quality;
        QSize expected;
    };
    // The picture is shrunk to fit both a long and a short side, never enlarged, and both sides
    // come out even. 1920x1080 at small scales by 480/1080 to 853.3, which goes down to 852.
    // 4000x3000 at balanced is held by the short side: 3000 becomes 720 and 4000 becomes 960. For
    // 3x2000 the width would be 1.3, so it is lifted to 2. 641x481 already fits and only loses its
    // odd pixels.
    const Case cases[] = {
        {1920, 1080, VideoQuality::small, {852, 480}},   {1920, 1080, VideoQuality::balanced, {1280, 720}},
        {1920, 1080, VideoQuality::high, {1920, 1080}},  {1920, 1080, VideoQuality::original, {1920, 1080}},
        {4000, 3000, VideoQuality::balanced, {960, 720}}, {640, 480, VideoQuality::high, {640, 480}},
        {640, 480, VideoQuality::balanced, {640, 480}},  {1080, 1920, VideoQuality::balanced, {720, 1280}},
        {3, 2000, VideoQuality::small, {2, 854}},        {641, 481, VideoQuality::high, {640, 480}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.width << "x" << c.height << " " << static_cast<int>(c.quality));
        VideoInfo info;
        info.width = c.width;
        info.height = c.height;
        info.seconds = 1;
        EXPECT_EQ(dimensions(c.quality, info), c.expected);
    }
    EXPECT_EQ(qualityLabel(VideoQuality::balanced), QStringLiteral("720p · обычное"));
    // The same rate reaches ffmpeg as -b:v in the argument test below, so the two expectations
    // change together.
    EXPECT_EQ(videoBitrate(VideoQuality::small), 700'000);
    EXPECT_EQ(longSide(VideoQuality::high), 1920);
}

TEST_F(VideoPrep, FromMapValidates) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    // Each row breaks one rule: a side below 2, a missing key, a duration that is zero, negative
    // or not finite, a width beyond the int range, or a number given as text. NaN needs a row of
    // its own because every ordered comparison with it is false, so a plain "seconds <= 0" check
    // would let it through.
    const QVariantMap bad[] = {
        {{QStringLiteral("width"), 1}, {QStringLiteral("height"), 720}, {QStringLiteral("seconds"), 2.0}},
        {{QStringLiteral("width"), 1280}, {QStringLiteral("height"), 0}, {QStringLiteral("seconds"), 2.0}},
        {{QStringLiteral("height"), 720}, {QStringLiteral("seconds"), 2.0}},
        {{QStringLiteral("width"), 1280}, {QStringLiteral("height"), 720}, {QStringLiteral("seconds"), 0.0}},
        {{QStringLiteral("width"), 1280}, {QStringLiteral("height"), 720}, {QStringLiteral("seconds"), -3.0}},
        {{QStringLiteral("width"), 1280}, {QStringLiteral("height"), 720}, {QStringLiteral("seconds"), nan}},
        {{QStringLiteral("width"), 1280}, {QStringLiteral("height"), 720}, {QStringLiteral("seconds"), inf}},
        {{QStringLiteral("width"), 1280}, {QStringLiteral("height"), 720}},
        {{QStringLiteral("width"), 1e12}, {QStringLiteral("height"), 720}, {QStringLiteral("seconds"), 2.0}},
        {{QStringLiteral("width"), QStringLiteral("1280")}, {QStringLiteral("height"), 720}, {QStringLiteral("seconds"), 2.0}},
    };
    for (const QVariantMap &map : bad) {
        try {
            (void)VideoInfo::fromMap(map);
            // ADD_FAILURE records the failure without throwing, so the catch below does not
            // swallow it.
            ADD_FAILURE() << "accepted";
        } catch (const FormatError &error) {
            EXPECT_EQ(error.message(), QStringLiteral("Не удалось прочитать видео"));
        }
    }
    // Width comes as a double and height as a 64-bit integer, and both must be read as whole
    // numbers, while the text "1280" above is refused.
    const VideoInfo good = VideoInfo::fromMap({{QStringLiteral("width"), 1280.0},
                                               {QStringLiteral("height"), qint64{720}},
                                               {QStringLiteral("seconds"), 2.5},
                                               {QStringLiteral("thumb"), QByteArray("jpg")}});
    EXPECT_EQ(good.width, 1280);
    EXPECT_EQ(good.height, 720);
    EXPECT_EQ(good.seconds, 2.5);
    EXPECT_EQ(good.thumb, QByteArray("jpg"));
}

TEST_F(VideoPrep, BalancedGivesH264At720pWithStereoAac) {
    const QString source = clip("hd.mp4", {{1920, 1080}, 4.0, true});
    auto video = openClip(source, QStringLiteral("hd.mp4"));
    EXPECT_EQ(video->info().width, 1920);
    EXPECT_EQ(video->info().height, 1080);
    EXPECT_NEAR(video->info().seconds, 4.0, 0.1);

    QList<double> progress;
    const PreparedVideo out = runSync(
        video->compress(VideoQuality::balanced, cancellation(), [&progress](double value) { progress.append(value); }));
    EXPECT_TRUE(out.compressed);
    EXPECT_EQ(out.mime, kMp4);
    EXPECT_EQ(out.size, out.bytes.size());
    // The encoded clip has to be smaller than its source, not just different from it.
    EXPECT_LT(out.size, QFileInfo(source).size());
    EXPECT_EQ(out.info.width, 1280);
    EXPECT_EQ(out.info.height, 720);
    EXPECT_NEAR(out.info.seconds, 4.0, 1.0);

    // The bytes are probed again on their own, so the codec and size checks do not lean on what
    // compress() says in out.info.
    const Json probe = probeBytes(out.bytes);
    const Json picture = streamOf(probe, "video");
    ASSERT_FALSE(picture.is_null());
    EXPECT_EQ(picture.value("codec_name", ""), "h264");
    EXPECT_EQ(picture.value("width", 0), 1280);
    EXPECT_EQ(picture.value("height", 0), 720);
    const Json sound = streamOf(probe, "audio");
    ASSERT_FALSE(sound.is_null());
    EXPECT_EQ(sound.value("codec_name", ""), "aac");
    EXPECT_EQ(sound.value("channels", 0), 2);

    // At least one report from the running encoder and the closing 1.0.
    ASSERT_GE(progress.size(), 2);
    EXPECT_EQ(progress.last(), 1.0);
    // The loop leaves out the last value. Reports made while ffmpeg runs stop at 0.99, so 1.0 can
    // be read as finished, and with a real encoder they do not go backwards.
    for (qsizetype i = 0; i + 1 < progress.size(); ++i) {
        EXPECT_LE(progress[i], 0.99);
        EXPECT_GE(progress[i], 0.0);
        EXPECT_LE(progress[i], progress[i + 1]);
    }
    // The result has been read into memory and its file removed, while the source copy stays for
    // another quality until close().
    EXPECT_FALSE(QFileInfo::exists(video->directory() + QStringLiteral("/compressed.mp4")));
    EXPECT_TRUE(QFileInfo::exists(video->sourcePath()));
    runSync(video->close());
    EXPECT_TRUE(leftovers().isEmpty());
}

TEST_F(VideoPrep, RotatedClipProbesTurnedAndEncodesUpright) {
    // The frames are stored as 1920x1080 with a rotation of 90, so the probe has to swap the
    // sides. Balanced then fits 1080x1920 into 720x1280, and the output needs no turning.
    const QString source = clip("phone.mp4", {{1920, 1080}, 1.0, false, 0, 90});
    auto video = openClip(source, QStringLiteral("phone.mp4"));
    EXPECT_EQ(video->info().width, 1080);
    EXPECT_EQ(video->info().height, 1920);
    const PreparedVideo out = runSync(video->compress(VideoQuality::balanced, cancellation()));
    ASSERT_TRUE(out.compressed);
    EXPECT_EQ(out.info.width, 720);
    EXPECT_EQ(out.info.height, 1280);
}

TEST_F(VideoPrep, ClipWithoutAudioStaysWithout) {
    // The 4000 makes the clip heavy enough to be worth encoding again, while the compact clip
    // below is made with 60 and comes back as it was.
    const QString source = clip("mute.mp4", {{640, 480}, 1.0, false, 4000});
    auto video = openClip(source, QStringLiteral("mute.mp4"));
    const PreparedVideo out = runSync(video->compress(VideoQuality::small, cancellation()));
    ASSERT_TRUE(out.compressed);
    const Json probe = probeBytes(out.bytes);
    EXPECT_FALSE(streamOf(probe, "video").is_null());
    // The audio stream is mapped as optional ("0:a:0?" in the argument list below), so a silent
    // source neither fails nor gains a track.
    EXPECT_TRUE(streamOf(probe, "audio").is_null());
    EXPECT_EQ(out.info.width, 640);
}

TEST_F(VideoPrep, CompactClipComesBackUnchanged) {
    const QString source = clip("compact.mp4", {{320, 240}, 2.0, false, 60});
    const QByteArray bytes = readFile(source);
    // Name and type differ from the MP4 inside on purpose. When the source is handed back, its
    // type must be the one the caller gave, not video/mp4.
    auto video = runSync(
        VideoCompression::open(bytes, QStringLiteral("compact.mov"), QStringLiteral("video/quicktime"), cancellation()));
    const PreparedVideo out = runSync(video->compress(VideoQuality::balanced, cancellation()));
    // A light clip that already fits the quality is returned byte for byte, and callers learn this
    // from the compressed flag.
    EXPECT_FALSE(out.compressed);
    EXPECT_EQ(out.bytes, bytes);
    EXPECT_EQ(out.size, bytes.size());
    EXPECT_EQ(out.mime, QStringLiteral("video/quicktime"));
    EXPECT_EQ(out.info.width, 320);
    EXPECT_FALSE(QFileInfo::exists(video->directory() + QStringLiteral("/compressed.mp4")));
}

TEST_F(VideoPrep, OriginalRunsNoProgram) {
    const QString source = clip("any.mp4", {});
    auto video = openClip(source, QStringLiteral("any.mp4"));
    // The stub comes after the clip is made and opened, so that only the compression can run into
    // it.
    StubPrograms stubs;
    const QString marker = stubs.path() + QStringLiteral("/ran");
    // The stub leaves a marker file when it runs, so the check at the end catches even a run whose
    // failure was hidden.
    stubs.add(QStringLiteral("ffmpeg"), QStringLiteral("touch '%1'; exit 1").arg(marker));
    const PreparedVideo out = runSync(video->compress(VideoQuality::original, cancellation()));
    EXPECT_FALSE(out.compressed);
    EXPECT_EQ(out.bytes, readFile(source));
    EXPECT_EQ(out.mime, kMp4);
    EXPECT_FALSE(QFileInfo::exists(marker));
}

TEST_F(VideoPrep, CancelDuringFfmpegKillsItAndLeavesNoOutput) {
    const QString source = clip("long.mp4", {{1920, 1080}, 4.0, true});
    auto video = openClip(source, QStringLiteral("long.mp4"));
    const auto cancel = cancellation();
    QList<qint64> children;
    // The first progress report shows that ffmpeg is running. The process ids are taken before
    // cancelling, because afterwards there would be none to find, and the filled list keeps later
    // reports from doing it again.
    const auto onProgress = [&](double) {
        if (children.isEmpty()) {
            children = childPids(QStringLiteral("ffmpeg"));
            cancel->cancel();
        }
    };
    EXPECT_THROW(runSync(video->compress(VideoQuality::balanced, cancel, onProgress)), VideoCancelled);
    // Without this an empty list would let the loop below pass while checking nothing.
    ASSERT_FALSE(children.isEmpty());
    for (const qint64 pid : children) {
        // There is no waiting here: the child must be gone by the time VideoCancelled reaches the
        // caller.
        EXPECT_FALSE(processAlive(pid)) << pid;
    }
    EXPECT_FALSE(QFileInfo::exists(video->directory() + QStringLiteral("/compressed.mp4")));
    // A cancelled cancellation stays so.
    EXPECT_THROW(runSync(video->compress(VideoQuality::small, cancel)), VideoCancelled);
}

TEST_F(VideoPrep, CancelledCancellationFailsOpenAtOnce) {
    const auto cancel = cancellation();
    cancel->cancel();
    // The bytes are no video, so getting VideoCancelled and not a reading error shows that the
    // cancellation is what ends the call.
    EXPECT_THROW(runSync(VideoCompression::open(QByteArray("whatever"), QStringLiteral("a.mp4"), kMp4, cancel)),
                 VideoCancelled);
    EXPECT_TRUE(leftovers().isEmpty());
}

TEST_F(VideoPrep, CloseRemovesTheFolderAndIsSafeTwice) {
    auto video = openClip(clip("a.mp4", {}), QStringLiteral("a.mp4"));
    const QString folder = video->directory();
    EXPECT_TRUE(QFileInfo(folder).isDir());
    const auto shared = QFile::ReadGroup | QFile::WriteGroup | QFile::ExeGroup | QFile::ReadOther
                        | QFile::WriteOther | QFile::ExeOther;
    // The folder holds the user's video, so group and others get no permission at all, whatever
    // the umask.
    EXPECT_EQ((QFileInfo(folder).permissions() & shared).toInt(), 0);
    EXPECT_TRUE(QFileInfo(folder).fileName().startsWith(QStringLiteral("tazu-video-")));
    runSync(video->close());
    EXPECT_FALSE(QFileInfo::exists(folder));
    runSync(video->close());
    // A closed video refuses with the same message as a busy one, so the text does not tell the
    // two apart.
    EXPECT_EQ(errorOf(video->compress(VideoQuality::small, cancellation())),
              QStringLiteral("Подготовка видео уже идёт"));
}

TEST_F(VideoPrep, DroppedWithoutCloseLeavesNothing) {
    auto video = openClip(clip("a.mp4", {{1920, 1080}, 4.0, true}), QStringLiteral("a.mp4"));
    // QCoro tasks start at the call, not at the await, so the compression is already under way
    // while this task is only held.
    auto running = video->compress(VideoQuality::balanced, cancellation());
    // The child takes ffmpeg's name once it has started it.
    QList<qint64> children;
    // qWaitFor runs the event loop, which the task needs to go on and start its child.
    ASSERT_TRUE(QTest::qWaitFor([&children] {
        children = childPids(QStringLiteral("ffmpeg"));
        return !children.isEmpty();
    }));
    ASSERT_EQ(children.size(), 1);
    // The owner goes away while its coroutine is suspended. The task must still finish, and with
    // VideoCancelled, rather than hang or touch the destroyed object. The child and the folder
    // have to be gone as well.
    video.reset();
    EXPECT_THROW(runSync(std::move(running)), VideoCancelled);
    EXPECT_FALSE(processAlive(children.first()));
    EXPECT_TRUE(leftovers().isEmpty());
}

TEST_F(VideoPrep, SecondCompressionWhileOneRunsFails) {
    auto video = openClip(clip("a.mp4", {{640, 480}, 1.0, false, 4000}), QStringLiteral("a.mp4"));
    // This runs up to its first suspension before returning, so the next call finds the video
    // busy.
    auto first = video->compress(VideoQuality::small, cancellation());
    // The refused call must leave the first one alone, which is why the first is still awaited and
    // checked below.
    EXPECT_EQ(errorOf(video->compress(VideoQuality::balanced, cancellation())),
              QStringLiteral("Подготовка видео уже идёт"));
    EXPECT_TRUE(runSync(std::move(first)).compressed);
    // Once it ended, another quality may run.
    EXPECT_TRUE(runSync(video->compress(VideoQuality::balanced, cancellation())).compressed);
}

TEST_F(VideoPrep, SourceCopyTakesAPlainLowerCaseExtension) {
    const QString source = clip("a.mp4", {});
    // Only a short extension of plain letters and digits is kept, in lower case; everything else
    // becomes "video". "verylongx" is too long, "mp-4" has a dash, and ".mp4" counts as a name
    // without an extension. Of "../../evil.mp4" only "mp4" survives, so the name cannot steer
    // where the copy is written.
    const std::pair<QString, QString> names[] = {
        {QStringLiteral("clip.MOV"), QStringLiteral("source.mov")},
        {QStringLiteral("clip"), QStringLiteral("source.video")},
        {QStringLiteral("clip.verylongx"), QStringLiteral("source.video")},
        {QStringLiteral("clip.mp-4"), QStringLiteral("source.video")},
        {QStringLiteral("../../evil.mp4"), QStringLiteral("source.mp4")},
        {QStringLiteral(".mp4"), QStringLiteral("source.video")},
    };
    for (const auto &[name, copy] : names) {
        SCOPED_TRACE(name.toStdString());
        auto video = openClip(source, name);
        EXPECT_EQ(QFileInfo(video->sourcePath()).fileName(), copy);
        EXPECT_EQ(QFileInfo(video->sourcePath()).absolutePath(), video->directory());
    }
}

TEST_F(VideoPrep, ClipOpenedByPathPreparesLikeBytes) {
    const QString source = clip("a.mp4", {{640, 480}, 1.0, true, 4000});
    auto fromBytes = openClip(source, QStringLiteral("a.mp4"));
    auto fromPath = runSync(VideoCompression::openPath(source, QStringLiteral("a.mp4"), kMp4, cancellation()));
    // Opening by path does not hold the clip in memory, so source() is empty and the content has
    // to be read from sourcePath().
    EXPECT_TRUE(fromPath->source().isEmpty());
    EXPECT_EQ(readFile(fromPath->sourcePath()), readFile(source));

    const PreparedVideo byBytes = runSync(fromBytes->compress(VideoQuality::small, cancellation()));
    const PreparedVideo byPath = runSync(fromPath->compress(VideoQuality::small, cancellation()));
    ASSERT_TRUE(byPath.compressed);
    EXPECT_EQ(byPath.mime, byBytes.mime);
    // The encoder's threads may place a few bytes differently from run to run.
    EXPECT_NEAR(static_cast<double>(byPath.size), static_cast<double>(byBytes.size), byBytes.size * 0.05);
    EXPECT_EQ(byPath.bytes.size(), byPath.size);
    EXPECT_EQ(byPath.info.width, byBytes.info.width);
    EXPECT_EQ(byPath.info.height, byBytes.info.height);

    const PreparedVideo original = runSync(fromPath->compress(VideoQuality::original, cancellation()));
    EXPECT_FALSE(original.compressed);
    // An unchanged clip opened by path comes back with size filled in but no bytes, unlike the
    // compressed result above. Callers must not take empty bytes for an empty video.
    EXPECT_TRUE(original.bytes.isEmpty());
    EXPECT_EQ(original.size, QFileInfo(source).size());
    EXPECT_EQ(original.mime, kMp4);
}

TEST_F(VideoPrep, OnlyRegularFilesAreOpenedByPath) {
    const QString fifo = _media.filePath(QStringLiteral("pipe.mp4"));
    // Opening a FIFO for reading normally blocks until a writer appears. None ever does here, so
    // code that opened it plainly would hang instead of failing.
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    const QString paths[] = {fifo, _media.path(), _media.filePath(QStringLiteral("missing.mp4"))};
    for (const QString &path : paths) {
        SCOPED_TRACE(path.toStdString());
        const QString message = errorOf(VideoCompression::openPath(path, QStringLiteral("v.mp4"), kMp4, cancellation()));
        // Only the beginning is compared, since the message may go on with a reason that differs
        // between the three paths.
        EXPECT_TRUE(message.startsWith(QStringLiteral("Не удалось прочитать видео"))) << message.toStdString();
    }
    EXPECT_TRUE(leftovers().isEmpty());
}

TEST_F(VideoPrep, FailingProgramReportsTheTailOfItsErrors) {
    QString errors;
    // The numbered pieces make every stretch of the text different, so a tail cut at the wrong
    // place is noticed. The Cyrillic letters take two bytes each in UTF-8, which tells a cut by
    // characters from a cut by bytes.
    for (int i = 0; errors.size() < 2048; ++i) {
        errors += QStringLiteral("ошибка %1; ").arg(i);
    }
    const QString errorFile = _media.filePath(QStringLiteral("errors.txt"));
    QFile file(errorFile);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(errors.toUtf8());
    file.close();
    StubPrograms stubs;
    // The text goes through a file, so the shell has nothing in it to quote or expand.
    stubs.add(QStringLiteral("ffprobe"), QStringLiteral("cat '%1' >&2; exit 1").arg(errorFile));
    const QString message = errorOf(VideoCompression::open(QByteArray("x"), QStringLiteral("a.mp4"), kMp4, cancellation()));
    // The tail is 500 characters long and keeps the space the text ends with.
    EXPECT_EQ(message, QStringLiteral("Не удалось обработать видео: ") + errors.right(500));
    EXPECT_TRUE(leftovers().isEmpty());
}

TEST_F(VideoPrep, EndlessErrorOutputIsNotKept) {
    StubPrograms stubs;
    // 20 million bytes are far more than a pipe holds. The reader has to keep draining them, or
    // the stub would block on writing and never exit.
    stubs.add(QStringLiteral("ffprobe"), QStringLiteral("head -c 20000000 /dev/zero | tr '\\0' 'e' >&2; exit 3"));
    const QString message = errorOf(VideoCompression::open(QByteArray("x"), QStringLiteral("a.mp4"), kMp4, cancellation()));
    EXPECT_EQ(message, QStringLiteral("Не удалось обработать видео: ") + QString(500, QLatin1Char('e')));
}

TEST_F(VideoPrep, MissingProgramFailsWithTheStartError) {
    StubPrograms stubs;
    const QByteArray path = qgetenv("PATH");
    // PATH is replaced, not extended, by a folder to which no program was added, so ffprobe cannot
    // be found at all.
    qputenv("PATH", QFile::encodeName(stubs.path()));
    const QString message = errorOf(VideoCompression::open(QByteArray("x"), QStringLiteral("a.mp4"), kMp4, cancellation()));
    // PATH belongs to the whole process and goes back right after the call. errorOf() has caught
    // the error by then, so this line is reached.
    qputenv("PATH", path);
    EXPECT_TRUE(message.startsWith(QStringLiteral("Не удалось запустить ffprobe"))) << message.toStdString();
    EXPECT_TRUE(leftovers().isEmpty());
}

TEST_F(VideoPrep, EmptyOutputFailsAndFfmpegGetsItsFortyArguments) {
    auto video = openClip(clip("a.mp4", {{1920, 1080}, 1.0}), QStringLiteral("a.mp4"));
    StubPrograms stubs;
    const QString argumentsFile = _media.filePath(QStringLiteral("arguments.txt"));
    // The stub writes each argument on a line of its own, then creates its last argument, the
    // output, as an empty file and exits with success. Only the size of the output can give the
    // failure away.
    stubs.add(QStringLiteral("ffmpeg"),
              QStringLiteral("for a in \"$@\"; do printf '%s\\n' \"$a\"; done > '%1'; for a; do last=\"$a\"; done; : > \"$last\"")
                  .arg(argumentsFile));
    EXPECT_EQ(errorOf(video->compress(VideoQuality::small, cancellation())), QStringLiteral("Получилось пустое видео"));
    EXPECT_FALSE(QFileInfo::exists(video->directory() + QStringLiteral("/compressed.mp4")));

    const QString source = video->sourcePath();
    const QString output = video->directory() + QStringLiteral("/compressed.mp4");
    // The values for small follow from its 700000 bit rate: maxrate is one and a half times that
    // and bufsize twice. The scale is the 852x480 of the dimensions test, and the progress written
    // to pipe:1 is what the progress reader parses.
    const QStringList expected{
        "-hide_banner", "-loglevel", "error", "-nostdin", "-y", "-i", source, "-map", "0:v:0", "-map", "0:a:0?",
        "-vf", "scale=852:480,setsar=1", "-r", "30", "-c:v", "libx264", "-preset", "veryfast", "-b:v", "700000",
        "-maxrate", "1050000", "-bufsize", "1400000", "-pix_fmt", "yuv420p", "-c:a", "aac", "-b:a", "96k", "-ac",
        "2", "-map_metadata", "-1", "-movflags", "+faststart", "-progress", "pipe:1", output};
    ASSERT_EQ(expected.size(), 40);
    // Skipping empty parts drops the one after the last newline.
    EXPECT_EQ(QString::fromUtf8(readFile(argumentsFile)).split(QLatin1Char('\n'), Qt::SkipEmptyParts), expected);
}

TEST_F(VideoPrep, OutputCutShortFails) {
    auto video = openClip(clip("a.mp4", {{1280, 720}, 4.0, false, 4000}), QStringLiteral("a.mp4"));
    StubPrograms stubs;
    // The stub calls ffmpeg by its full path, as the bare name would find the stub again. It
    // writes a valid clip of one second for a source of four and exits with success, so only
    // comparing the durations shows the loss.
    stubs.add(QStringLiteral("ffmpeg"),
              QStringLiteral("for a; do last=\"$a\"; done; exec /usr/bin/ffmpeg -hide_banner -loglevel error -y "
                             "-f lavfi -i testsrc2=size=320x240:rate=30 -t 1 -c:v libx264 -preset ultrafast \"$last\""));
    EXPECT_EQ(errorOf(video->compress(VideoQuality::small, cancellation())),
              QStringLiteral("Подготовка видео оборвалась раньше конца"));
    EXPECT_FALSE(QFileInfo::exists(video->directory() + QStringLiteral("/compressed.mp4")));
    // The source copy outlives the failure, so the same video can be tried again.
    EXPECT_TRUE(QFileInfo::exists(video->sourcePath()));
}

TEST_F(VideoPrep, ProgressReadsOnlyWholeMicroseconds) {
    auto video = openClip(clip("a.mp4", {{640, 480}, 2.0, false, 4000}), QStringLiteral("a.mp4"));
    StubPrograms stubs;
    // Argument 7 is the source; the last one the output.
    stubs.add(QStringLiteral("ffmpeg"),
              QStringLiteral("printf 'out_time_us=N/A\\nframe=3\\nout_time_us=abc\\nout_time_us=500000\\n'\n"
                             "printf 'out_time_us=-7\\r\\nout_time_us=9000000\\nprogress=end\\n'\n"
                             "for a; do last=\"$a\"; done\n"
                             "exec /usr/bin/ffmpeg -loglevel error -y -i \"$7\" -c:v libx264 -preset ultrafast "
                             "-b:v 100k \"$last\""));
    QList<double> progress;
    const PreparedVideo out = runSync(
        video->compress(VideoQuality::small, cancellation(), [&progress](double value) { progress.append(value); }));
    EXPECT_TRUE(out.compressed);
    // The clip lasts 2 seconds, so 500000 microseconds give 0.25. -7 is held to 0.0 even with its
    // carriage return, and 9000000 would be 4.5 and is held to 0.99. "N/A", "abc" and the frame
    // line report nothing, and 1.0 comes after success. Values are not forced to rise, hence the
    // 0.0 after 0.25.
    EXPECT_EQ(progress, (QList<double>{0.25, 0.0, 0.99, 1.0}));
}

TEST_F(VideoPrep, BadProbeAnswersFail) {
    struct Case {
        const char *json;
        // True where the answer cannot be read into fields at all: no video stream, no duration
        // anywhere, broken JSON or a width given as a word. False where the fields were read but
        // their values are refused, which gives the general message that fromMap() uses.
        bool readerError;
    };
    const Case cases[] = {
        {R"({"streams":[{"codec_type":"audio","duration":"4.0"}],"format":{"duration":"4.0"}})", true},
        {R"({"streams":[{"codec_type":"video","width":1,"height":720,"duration":"4.0"}]})", false},
        {R"({"streams":[{"codec_type":"video","width":1280,"height":720}],"format":{}})", true},
        {R"({"streams":[{"codec_type":"video","width":1280,"height":720,"duration":"N/A"}]})", false},
        {R"({"streams":[{"codec_type":"video","width":1280,"height":720,"duration":"-2"}]})", false},
        {R"(not json)", true},
        {R"({"streams":[{"codec_type":"video","width":"wide","height":720,"duration":"4"}]})", true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.json);
        StubPrograms stubs;
        const QString answer = _media.filePath(QStringLiteral("answer.json"));
        QFile file(answer);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(c.json);
        file.close();
        stubs.add(QStringLiteral("ffprobe"), QStringLiteral("cat '%1'").arg(answer));
        try {
            runSync(VideoCompression::open(QByteArray("x"), QStringLiteral("a.mp4"), kMp4, cancellation()));
            ADD_FAILURE() << "opened";
        } catch (const FormatError &error) {
            if (c.readerError) {
                EXPECT_NE(error.message(), QStringLiteral("Не удалось прочитать видео"));
            } else {
                EXPECT_EQ(error.message(), QStringLiteral("Не удалось прочитать видео"));
            }
        }
        // The source was written to a folder before the probe ran, so a refused answer has to
        // remove that folder too.
        EXPECT_TRUE(leftovers().isEmpty());
    }
}

TEST_F(VideoPrep, ProbeReadsRotationAndFormatDuration) {
    StubPrograms stubs;
    const QString answer = _media.filePath(QStringLiteral("answer.json"));
    QFile file(answer);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    // The audio stream comes first and must be passed over. Of the side data the first entry that
    // has a rotation counts, so the later 0 does not undo the -90. The video stream has no
    // duration, which leaves the one of the format.
    file.write(R"({"streams":[{"codec_type":"audio"},{"codec_type":"video","width":1920,"height":1080,)"
               R"("side_data_list":[{"side_data_type":"x"},{"rotation":-90},{"rotation":0}]}],)"
               R"("format":{"duration":"12.500000"}})");
    file.close();
    stubs.add(QStringLiteral("ffprobe"), QStringLiteral("cat '%1'").arg(answer));
    auto video = runSync(VideoCompression::open(QByteArray("x"), QStringLiteral("a.mp4"), kMp4, cancellation()));
    // A quarter turn in either direction swaps the sides.
    EXPECT_EQ(video->info().width, 1080);
    EXPECT_EQ(video->info().height, 1920);
    EXPECT_EQ(video->info().seconds, 12.5);
}

} // namespace
} // namespace tazu::test
