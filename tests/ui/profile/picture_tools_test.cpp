// Telling picture bytes apart, the square stills of avatars and the first
// frame of WebM and MP4 clips made by ffmpeg at test time.

#include "app/media/mpv_loader.h"
#include "app/media/player/player_world.h"
#include "app/ui/widgets/pictures/picked_picture.h"
#include "app/ui/widgets/pictures/picture_kind.h"
#include "app/ui/widgets/pictures/square_jpeg.h"
#include "app/ui/widgets/pictures/video_frame.h"
#include "support/run_sync.h"
#include "support/test_media.h"
#include "util/error.h"

#include <QElapsedTimer>
#include <QImage>
#include <QPainter>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace tazu::test {
namespace {

// Runs the picture tools on bytes made within the tests, without a client or a server. Signatures
// are written by hand, stills are encoded from drawn images and clips come from an ffmpeg process;
// each result is then compared as a kind, a MIME type, a decoded image or an empty optional. The
// asynchronous tools are brought to their end with runSync. The tests for video frames also need a
// loaded libmpv, which MpvLoader provides. kindName turns an optional kind into a word, so that a
// mismatch is readable.
std::string kindName(std::optional<PictureKind> kind) {
    if (!kind) {
        return "none";
    }
    switch (*kind) {
    case PictureKind::image:
        return "image";
    case PictureKind::gif:
        return "gif";
    case PictureKind::video:
        return "video";
    }
    // Reached only by a value outside the named kinds, as each of those returns from the switch.
    return "?";
}

TEST(PictureTools, SniffingTellsTheKindsByTheirFirstBytes) {
    struct Case {
        const char *name;
        QByteArray bytes;
        std::optional<PictureKind> kind;
    };
    // WebP, WAV and AVI all begin with RIFF and a four-byte size, so only the four bytes from
    // offset 8 on tell them apart.
    const QByteArray riff = QByteArray("RIFF") + QByteArray(4, '\x10');
    // Most signatures appear whole and one byte short, since a prefix must not be enough. For the
    // ftyp rows the word at offset 4 decides and the brand after it does not, which is why heic
    // counts as video here.
    const QList<Case> cases{
        {"GIF", "GIF89a", PictureKind::gif},
        {"GIF short", "GIF", std::nullopt},
        {"JPEG", "\xFF\xD8\xFF\xE0", PictureKind::image},
        {"JPEG short", "\xFF\xD8", std::nullopt},
        {"PNG", "\x89PNG\r\n", PictureKind::image},
        {"PNG short", "\x89PN", std::nullopt},
        {"WebP", riff + "WEBPVP8 ", PictureKind::image},
        {"WebP short", riff + "WEB", std::nullopt},
        {"WAV", riff + "WAVEfmt ", std::nullopt},
        {"AVI", riff + "AVI LIST", std::nullopt},
        {"HEIC", QByteArray::fromHex("00000018") + "ftypheic", PictureKind::video},
        {"MP4", QByteArray::fromHex("00000020") + "ftypisom", PictureKind::video},
        {"ftyp short", QByteArray::fromHex("00000020") + "fty", std::nullopt},
        {"WebM", QByteArray::fromHex("1A45DFA3"), PictureKind::video},
        {"WebM short", QByteArray::fromHex("1A45DF"), std::nullopt},
        {"text", "hello", std::nullopt},
        {"empty", "", std::nullopt},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(kindName(sniffPicture(c.bytes)), kindName(c.kind)) << c.name;
    }
}

TEST(PictureTools, VideoMimeNeedsFiveBytesForWebm) {
    // The four signature bytes alone, which sniffPicture already takes for a video, still give MP4
    // here; one more byte turns the answer into WebM.
    EXPECT_EQ(videoMime(QByteArray::fromHex("1A45DFA3")), QStringLiteral("video/mp4"));
    EXPECT_EQ(videoMime(QByteArray::fromHex("1A45DFA301")), QStringLiteral("video/webm"));
    EXPECT_EQ(videoMime(QByteArray::fromHex("0000002066747970")), QStringLiteral("video/mp4"));
}

TEST(PictureTools, SquareStillsComeAtTheirSide) {
    // Wider than high and passed without a crop rectangle, so the tool has to find a square by
    // itself.
    const QByteArray wide = encodePicture(patternImage(1200, 800), "png");
    for (const int side : {640, 320}) {
        const QImage still = QImage::fromData(runSync(squareJpeg(wide, std::nullopt, side)));
        EXPECT_EQ(still.size(), QSize(side, side));
        // Decoding would accept a PNG as well, so the format is checked on the raw bytes.
        const QByteArray bytes = runSync(squareJpeg(wide, std::nullopt, side));
        EXPECT_TRUE(bytes.startsWith("\xFF\xD8\xFF")) << "a JPEG";
    }
}

TEST(PictureTools, ACropRectangleFillsTheStill) {
    // Four quadrants; the crop is the marker's.
    QImage image(400, 400, QImage::Format_RGB32);
    image.fill(Qt::white);
    const QColor marker(0x20, 0xA0, 0x40);
    {
        QPainter painter(&image);
        painter.fillRect(200, 200, 200, 200, marker);
        painter.fillRect(0, 200, 200, 200, Qt::black);
    }
    const QByteArray png = encodePicture(image, "png");
    // The crop runs from 210 to 390 each way, 10 px inside the marker's quadrant. Its 180 px are
    // stretched to 640, and no neighbouring colour may show at the edges.
    const QImage still = QImage::fromData(runSync(squareJpeg(png, QRectF(210, 210, 180, 180), 640)));
    ASSERT_EQ(still.size(), QSize(640, 640));
    // Three corners and the centre. A crop shifted to the left would bring black into the lower
    // left point, one shifted up would bring white into the top one.
    for (const QPoint at : {QPoint(5, 5), QPoint(320, 320), QPoint(634, 634), QPoint(5, 634)}) {
        const QColor got = still.pixelColor(at);
        // JPEG does not keep colours exactly, hence the margin of 12 per channel.
        EXPECT_NEAR(got.red(), marker.red(), 12) << at.x() << "," << at.y();
        EXPECT_NEAR(got.green(), marker.green(), 12);
        EXPECT_NEAR(got.blue(), marker.blue(), 12);
    }
}

// A clip that is red for its first half second and blue after, encoded on one thread.
QByteArray twoColourClip(const QTemporaryDir &dir, const QString &name, const QStringList &codec) {
    const QString path = dir.filePath(name);
    // Each source gives 0.5 s at 10 frames a second, so five red frames are followed by five blue
    // ones.
    QStringList arguments{QStringLiteral("-hide_banner"), QStringLiteral("-loglevel"), QStringLiteral("error"),
                          QStringLiteral("-y"), QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"),
                          QStringLiteral("color=c=red:s=160x96:d=0.5:r=10"), QStringLiteral("-f"),
                          QStringLiteral("lavfi"), QStringLiteral("-i"),
                          QStringLiteral("color=c=blue:s=160x96:d=0.5:r=10"), QStringLiteral("-filter_complex"),
                          QStringLiteral("concat=n=2:v=1:a=0,format=yuv420p"), QStringLiteral("-threads"),
                          QStringLiteral("1")};
    // ffmpeg applies options to the output file named after them, so the codec has to come before
    // the path.
    arguments += codec;
    arguments.append(path);
    runProgram(QStringLiteral("ffmpeg"), arguments);
    QFile file(path);
    // An ASSERT cannot stand in a function that returns a value. When the file does not open, the
    // test is marked failed and goes on with empty bytes.
    EXPECT_TRUE(file.open(QIODevice::ReadOnly));
    return file.readAll();
}

TEST(PictureTools, TheFirstFrameOfWebmAndMp4Clips) {
    MpvLoader mpv;
    TAZU_NEED_LIBMPV(mpv);
    QTemporaryDir dir;
    const QList<std::pair<QString, QStringList>> clips{
        {QStringLiteral("clip.webm"), {QStringLiteral("-c:v"), QStringLiteral("libvpx")}},
        {QStringLiteral("clip.mp4"), {QStringLiteral("-c:v"), QStringLiteral("libx264")}},
    };
    for (const auto &[name, codec] : clips) {
        SCOPED_TRACE(name.toStdString());
        const QByteArray clip = twoColourClip(dir, name, codec);
        const std::optional<QByteArray> png = runSync(videoFrame(mpv, clip));
        ASSERT_TRUE(png);
        const QImage frame = QImage::fromData(*png, "png");
        EXPECT_EQ(frame.size(), QSize(160, 96));
        // Blue starts half a second in, so a red middle shows that the frame was taken from the
        // start. The limits leave room for the loss in video colours.
        const QColor middle = frame.pixelColor(80, 48);
        EXPECT_GT(middle.red(), 200);
        EXPECT_LT(middle.blue(), 60) << "red, the first colour";
    }
}

TEST(PictureTools, NoFrameFromCorruptBytesOrWithoutLibmpv) {
    MpvLoader mpv;
    TAZU_NEED_LIBMPV(mpv);
    // Starts with the WebM signature and goes on with filler, so it passes for a video by its
    // first bytes and fails only when it is to be played.
    const QByteArray corrupt = QByteArray::fromHex("1A45DFA3") + QByteArray(3000, '\x5A');
    VideoFrameTimings shrunk;
    shrunk.firstFrame = std::chrono::milliseconds(1500);
    QElapsedTimer timer;
    timer.start();
    EXPECT_FALSE(runSync(videoFrame(mpv, corrupt, shrunk)));
    EXPECT_LT(timer.elapsed(), 10000) << "within the shrunk limit, give or take a loaded machine";

    // The clip below is a sound one and the loader has only a path that does not exist, so the
    // missing library alone accounts for the empty result.
    MpvLoader unloadable({QStringLiteral("/nonexistent/libmpv.so.2")});
    QTemporaryDir dir;
    const QByteArray clip = twoColourClip(dir, QStringLiteral("clip.mp4"), {QStringLiteral("-c:v"), QStringLiteral("libx264")});
    EXPECT_FALSE(runSync(videoFrame(unloadable, clip, shrunk)));
}

TEST(PictureTools, PickedFilesAreReadOnlyWhenRegularAndLargeMotionIsJudgedUnread) {
    QTemporaryDir dir;
    const QString fifo = dir.filePath(QStringLiteral("pipe.gif"));
    // Opening a FIFO for reading normally blocks until somebody writes, and nobody does here. The
    // name ends in .gif, so it looks like a picture until the file's type is checked.
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    EXPECT_THROW((void)runSync(readPickedPicture(fifo)), TazuError) << "never waits on a FIFO";
    EXPECT_THROW((void)runSync(readPickedPicture(dir.path())), TazuError);
    EXPECT_THROW((void)runSync(readPickedPicture(dir.filePath(QStringLiteral("missing.png")))), TazuError);

    const QString big = dir.filePath(QStringLiteral("big.gif"));
    QFile file(big);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("GIF89a");
    // Growing the file sets its size without writing 16 MiB. The GIF signature at the front stays,
    // so the file is still judged as motion.
    ASSERT_TRUE(file.resize(kMaxMotionBytes + 1));
    file.close();
    const PickedPicture picked = runSync(readPickedPicture(big));
    EXPECT_TRUE(picked.tooLarge());
    EXPECT_TRUE(picked.bytes.isEmpty()) << "refused before it is read whole";

    // Opened for reading and writing, since WriteOnly alone would empty the file and lose the
    // signature.
    ASSERT_TRUE(file.open(QIODevice::ReadWrite));
    ASSERT_TRUE(file.resize(kMaxMotionBytes));
    file.close();
    const PickedPicture edge = runSync(readPickedPicture(big));
    EXPECT_FALSE(edge.tooLarge());
    // The limit itself is still allowed: the file is read whole at exactly kMaxMotionBytes.
    EXPECT_EQ(edge.bytes.size(), kMaxMotionBytes);
}

} // namespace
} // namespace tazu::test
