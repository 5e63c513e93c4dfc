// The send pipeline's pure steps: classification in both modes, photo names,
// album plans and the calls made from a dialog's answer.

#include "app/media/image_tools.h"
#include "app/ui/chat/composer/send_plan.h"
#include "support/run_sync.h"
#include "support/test_media.h"

#include <gtest/gtest.h>

#include <QImage>

namespace tazu::test {
namespace {

// Checks without a window or a server how files become send calls. classify() turns files into
// items, albumPlan() maps item positions to album ids, and sendCalls() joins the items with the
// dialog's answer, the plan and the reply into one call per item. The tests enter this chain at
// each of these steps, mostly with items built by hand. Positions tie the steps together: the plan
// and the answer's videos are both keyed by the index in the item list, so that list must keep its
// order from one step to the next.
IncomingFile loaded(const QString &name, const QByteArray &bytes) {
    return IncomingFile{name, bytes, QStringLiteral("/tmp/") + name, bytes.size()};
}

// Has the shape a file over the size limit gets when read: a size and a path but no bytes. Nothing
// is written at the path, so classification has to manage with the name and size.
IncomingFile pathOnly(const QString &name, qint64 size) {
    return IncomingFile{name, std::nullopt, QStringLiteral("/tmp/") + name, size};
}

Outgoing ofKind(const QString &kind) {
    Outgoing item;
    item.kind = kind;
    return item;
}

// Builds one item per letter: p is a photo, v a video and anything else a file, so "pvf" gives one
// of each.
QList<Outgoing> run(const QString &kinds) {
    QList<Outgoing> items;
    for (const QChar c : kinds) {
        items.append(ofKind(c == u'p' ? QStringLiteral("photo") : c == u'v' ? QStringLiteral("video") : QStringLiteral("file")));
    }
    return items;
}

// Album ids as letters in the order they were made; '-' for none.
QString planOf(const QList<Outgoing> &items) {
    // The id maker counts up from 0, and the id picks the letter, so the second album made is B.
    // For "ffpp" the plan holds positions 2 and 3 with id 0, which reads "--AA". Walking by index
    // matters, as a hash has no order of its own.
    int made = 0;
    const QHash<int, QString> plan = albumPlan(items, [&made] { return QString::number(made++); });
    QString out;
    for (int i = 0; i < items.size(); ++i) {
        out += plan.contains(i) ? QChar(u'A' + plan.value(i).toInt()) : QChar(u'-');
    }
    return out;
}

TEST(SendPipeline, ClassifiesByModeAndContent) {
    const QByteArray png = encodePicture(patternImage(64, 48), "png");
    const QByteArray gifBytes = makeGif(QSize(32, 32));
    struct Case {
        IncomingFile file;
        bool media;
        QString kind;
        QString mime;
        QString name;
    };
    // A row holds the file, the media mode, then the expected kind, type and name. shot.heic
    // carries valid PNG bytes and still stays a file, so there the name decides; broken.jpg starts
    // like a JPEG but cannot be decoded, so it falls back to a file.
    const QList<Case> cases = {
        {loaded(QStringLiteral("scan.png"), png), true, QStringLiteral("photo"), QStringLiteral("image/jpeg"),
         QStringLiteral("scan.jpg")},
        {loaded(QStringLiteral("scan.png"), png), false, QStringLiteral("file"), QStringLiteral("image/png"),
         QStringLiteral("scan.png")},
        // Known as a GIF by its first bytes, whatever its name says.
        {loaded(QStringLiteral("anim.png"), gifBytes), true, QStringLiteral("photo"), QStringLiteral("image/gif"),
         QStringLiteral("anim.gif")},
        {loaded(QStringLiteral("broken.jpg"), QByteArray("\xff\xd8\xff garbage", 12)), true, QStringLiteral("file"),
         QStringLiteral("image/jpeg"), QStringLiteral("broken.jpg")},
        {loaded(QStringLiteral("shot.heic"), png), true, QStringLiteral("file"), QStringLiteral("image/heic"),
         QStringLiteral("shot.heic")},
        {loaded(QStringLiteral("clip.mov"), QByteArray("moov")), true, QStringLiteral("video"),
         QStringLiteral("video/quicktime"), QStringLiteral("clip.mov")},
        {loaded(QStringLiteral("clip.mov"), QByteArray("moov")), false, QStringLiteral("file"),
         QStringLiteral("video/quicktime"), QStringLiteral("clip.mov")},
        {loaded(QStringLiteral("notes.pdf"), QByteArray("%PDF")), true, QStringLiteral("file"),
         QStringLiteral("application/pdf"), QStringLiteral("notes.pdf")},
        // Too large to load: a picture cannot be prepared, a video stays a video.
        {pathOnly(QStringLiteral("huge.png"), 300'000'000), true, QStringLiteral("file"), QStringLiteral("image/png"),
         QStringLiteral("huge.png")},
        {pathOnly(QStringLiteral("huge.mp4"), 300'000'000), true, QStringLiteral("video"), QStringLiteral("video/mp4"),
         QStringLiteral("huge.mp4")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.file.name.toStdString() + (c.media ? " media" : " file"));
        const QList<Outgoing> items = runSync(classify({c.file}, c.media, false));
        ASSERT_EQ(items.size(), 1);
        const Outgoing &item = items.first();
        EXPECT_EQ(item.kind, c.kind);
        EXPECT_EQ(item.mime, c.mime);
        EXPECT_EQ(item.name, c.name);
        EXPECT_EQ(item.path, c.file.path);
        // A photo gets its width and thumbnail here. A video has neither yet: they come later,
        // with its prepared entry.
        EXPECT_EQ(item.width.has_value(), c.kind == u"photo");
        EXPECT_EQ(item.thumb.has_value(), c.kind == u"photo");
        // Files and videos keep their bytes, and a file that was not loaded has empty bytes next
        // to a size of 300,000,000. A photo is encoded anew, so its size must be that of the new
        // bytes.
        if (c.kind != u"photo") {
            EXPECT_EQ(item.bytes, c.file.bytes.value_or(QByteArray())) << "bytes unchanged";
            EXPECT_EQ(item.size, c.file.size) << "the size is the file's, loaded or not";
        } else {
            EXPECT_EQ(item.size, item.bytes.size());
        }
    }
}

TEST(SendPipeline, HighQualityKeepsTheHighBoundAndQuality) {
    // The 3000 pixel side is above the normal bound and below the high one, so the first result is
    // scaled down and the second keeps its width.
    const QByteArray png = encodePicture(patternImage(3000, 1000), "png");
    const Outgoing normal = runSync(classify({loaded(QStringLiteral("wide.png"), png)}, true, false)).first();
    const Outgoing high = runSync(classify({loaded(QStringLiteral("wide.png"), png)}, true, true)).first();
    EXPECT_EQ(normal.width, ImageTools::kNormalBound);
    EXPECT_EQ(high.width, 3000) << "the high bound is above the picture";
    EXPECT_GT(high.bytes.size(), normal.bytes.size());
}

TEST(SendPipeline, PhotoNames) {
    // What follows the last dot gives way to the extension of the type, so a.b.webp becomes
    // a.b.jpg. A dot at the very start begins no extension, so .hidden keeps its whole name and
    // gains one.
    const QList<std::tuple<QString, QString, QString>> cases = {
        {QStringLiteral("scan.png"), QStringLiteral("image/jpeg"), QStringLiteral("scan.jpg")},
        {QStringLiteral("anim.GIF"), QStringLiteral("image/gif"), QStringLiteral("anim.gif")},
        {QStringLiteral("photo.jpeg"), QStringLiteral("image/jpeg"), QStringLiteral("photo.jpg")},
        {QStringLiteral("a.b.webp"), QStringLiteral("image/jpeg"), QStringLiteral("a.b.jpg")},
        {QStringLiteral(".hidden"), QStringLiteral("image/jpeg"), QStringLiteral(".hidden.jpg")},
        {QStringLiteral("noext"), QStringLiteral("image/gif"), QStringLiteral("noext.gif")},
    };
    for (const auto &[name, mime, expected] : cases) {
        EXPECT_EQ(photoName(name, mime), expected) << name.toStdString();
    }
}

TEST(SendPipeline, AlbumPlans) {
    // An album holds at most 10 items and at least 2: 13 photos split into 10 and 3, while the
    // eleventh of 11 is left alone and gets none. Photos and videos mix, but a file ends the run,
    // so "pfp" is two single photos.
    const QList<std::pair<QString, QString>> cases = {
        {QStringLiteral("ppppppppppppp"), QStringLiteral("AAAAAAAAAABBB")},
        {QStringLiteral("ppppppppppp"), QStringLiteral("AAAAAAAAAA-")},
        {QStringLiteral("pfp"), QStringLiteral("---")},
        {QStringLiteral("pvp"), QStringLiteral("AAA")},
        {QStringLiteral("p"), QStringLiteral("-")},
        {QStringLiteral("ffpp"), QStringLiteral("--AA")},
    };
    for (const auto &[kinds, plan] : cases) {
        EXPECT_EQ(planOf(run(kinds)), plan) << kinds.toStdString();
    }
}

TEST(SendPipeline, CaptionAndReplyRideOnTheFirstItemOnly) {
    for (const QString &kinds : {QStringLiteral("ppp"), QStringLiteral("fpp")}) {
        SCOPED_TRACE(kinds.toStdString());
        const QList<Outgoing> items = run(kinds);
        const SendAnswer answer{QStringLiteral(" подпись "), {}};
        // The id maker gives "x" for any album. In "ppp" all three items get it; in "fpp" the file
        // at position 0 does not, yet it still carries the caption and the reply, because it is
        // first.
        const QList<MediaSendCall> calls = sendCalls(items, answer, albumPlan(items, [] { return QStringLiteral("x"); }), 42);
        ASSERT_EQ(calls.size(), 3);
        EXPECT_EQ(calls[0].options.caption, u" подпись ") << "as typed; the model trims it";
        EXPECT_EQ(calls[0].options.replyTo, 42);
        for (int i = 1; i < 3; ++i) {
            EXPECT_EQ(calls[i].options.caption, QString());
            EXPECT_FALSE(calls[i].options.replyTo.has_value());
        }
        EXPECT_EQ(calls[0].kind, items[0].kind);
        EXPECT_EQ(calls[0].options.extra.contains("album"), kinds == u"ppp");
        // The default makes a missing album compare as an empty string and fail here, instead of
        // throwing.
        EXPECT_EQ(calls[1].options.extra.value("album", std::string()), "x");
    }
}

TEST(SendPipeline, ACompressedClipGoesAsMp4AndTheOriginalKeepsItsName) {
    Outgoing clip;
    clip.kind = QStringLiteral("video");
    clip.name = QStringLiteral("clip.mov");
    clip.mime = QStringLiteral("video/quicktime");
    clip.bytes = QByteArray("original");
    clip.size = clip.bytes.size();
    clip.path = QStringLiteral("/videos/clip.mov");
    VideoInfo info{1280, 720, 3.5, QByteArray("thumb")};
    const PreparedVideo compressed{QByteArray("small"), 5, QStringLiteral("video/mp4"), info, true};
    // The last field is false, so the call keeps the clip's own name and type, even though it has
    // probe data like the compressed one.
    const PreparedVideo original{clip.bytes, clip.size, clip.mime, info, false};

    const MediaSendCall squeezed = sendCalls({clip}, SendAnswer{{}, {{0, compressed}}}, {}, std::nullopt).first();
    EXPECT_EQ(squeezed.options.name, u"clip.mp4");
    EXPECT_EQ(squeezed.mime, u"video/mp4");
    EXPECT_EQ(squeezed.bytes, QByteArray("small"));
    EXPECT_EQ(squeezed.options.width, 1280);
    EXPECT_EQ(squeezed.options.height, 720);
    EXPECT_EQ(squeezed.options.duration, 3.5);
    EXPECT_EQ(squeezed.options.thumb, QByteArray("thumb"));
    // The path still points to the source clip, though the bytes sent are the compressed ones.
    EXPECT_EQ(squeezed.options.sourcePath, u"/videos/clip.mov");

    const MediaSendCall kept = sendCalls({clip}, SendAnswer{{}, {{0, original}}}, {}, std::nullopt).first();
    EXPECT_EQ(kept.options.name, u"clip.mov");
    EXPECT_EQ(kept.mime, u"video/quicktime");
    EXPECT_EQ(kept.bytes, QByteArray("original"));

    // A clip whose probe failed, sent as it is, has no prepared entry.
    const MediaSendCall plain = sendCalls({clip}, SendAnswer{}, {}, std::nullopt).first();
    // Without an entry the call is built from the item alone, so there is no duration to pass on.
    EXPECT_EQ(plain.options.name, u"clip.mov");
    EXPECT_FALSE(plain.options.duration.has_value());
}

} // namespace
} // namespace tazu::test
