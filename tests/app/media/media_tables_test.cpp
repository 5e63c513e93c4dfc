// The media subsystem's pure rules: MIME table, safe names, account keys,
// piece expansion and the replica rule.

#include "app/data/media_format.h"
#include "app/data/qstring_print.h"
#include "app/media/downloads.h"
#include "app/media/expand_piece.h"
#include "app/media/media_service.h"
#include "app/media/replica_policy.h"
#include "app/prefs.h"
#include "support/run_sync.h"

#include <QSettings>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <zlib.h>

namespace tazu::test {
namespace {

TEST(MediaTables, MimeForName) {
    const std::pair<QString, QString> cases[] = {
        {QStringLiteral("photo.jpg"), QStringLiteral("image/jpeg")},
        {QStringLiteral("PHOTO.JPG"), QStringLiteral("image/jpeg")},
        {QStringLiteral("Clip.MOV"), QStringLiteral("video/quicktime")},
        {QStringLiteral("a.jpeg"), QStringLiteral("image/jpeg")},
        {QStringLiteral("voice.m4a"), QStringLiteral("audio/mp4")},
        {QStringLiteral("disk.iso"), QStringLiteral("application/x-iso9660-image")},
        {QStringLiteral("app.apk"), QStringLiteral("application/vnd.android.package-archive")},
        {QStringLiteral("backup.tar.gz"), QStringLiteral("application/octet-stream")},
        {QStringLiteral("movie.m4v"), QStringLiteral("application/octet-stream")},
        {QStringLiteral("jpg"), QStringLiteral("application/octet-stream")},
        {QString(), QStringLiteral("application/octet-stream")},
    };
    for (const auto &[name, mime] : cases) {
        EXPECT_EQ(mimeForName(name), mime) << qPrintable(name);
    }
}

TEST(MediaTables, SafeDownloadName) {
    const QString long300 = QString(295, QLatin1Char('x')) + QStringLiteral(".abcd");
    const QString exactly200 = QString(196, QLatin1Char('y')) + QStringLiteral(".txt");
    // 150 Cyrillic letters are 300 bytes: cut to 98 (196 bytes) before ".txt".
    const QString cyrillic = QString(150, QChar(0x0436)) + QStringLiteral(".txt");
    // A four-byte code point across the 196th byte: cut before it.
    const QString pairAtCut = QString(194, QLatin1Char('z')) + QStringLiteral("😀") + QString(30, QLatin1Char('z')) +
                              QStringLiteral(".bin");
    const QString longExtension = QStringLiteral("a.") + QString(100, QLatin1Char('e')) + QString(60, QChar(0x0436));
    const std::pair<QString, QString> cases[] = {
        {QStringLiteral(" . .. "), QStringLiteral("файл")},
        {QStringLiteral("a:b?.txt"), QStringLiteral("a_b_.txt")},
        {QStringLiteral("con.txt"), QStringLiteral("_con.txt")},
        {QStringLiteral("Lpt9"), QStringLiteral("_Lpt9")},
        {QStringLiteral("COM10"), QStringLiteral("COM10")},
        {QStringLiteral("..hidden.txt.. "), QStringLiteral("hidden.txt")},
        {QStringLiteral("a/b\\c|d\"e<f>g*h\x01i"), QStringLiteral("a_b_c_d_e_f_g_h_i")},
        // Bidi controls, zero-width characters, a byte order mark, U+007F and a C1 control.
        {QStringLiteral("anne\u202Efdp.exe"), QStringLiteral("anne_fdp.exe")},
        {QStringLiteral("\u2066a\u200Bb\u200Dc\u2069\uFEFF\u007F\u0085.txt"), QStringLiteral("_a_b_c____.txt")},
        {long300, QString(195, QLatin1Char('x')) + QStringLiteral(".abcd")},
        {exactly200, exactly200},
        {cyrillic, QString(98, QChar(0x0436)) + QStringLiteral(".txt")},
        {pairAtCut, QString(194, QLatin1Char('z')) + QStringLiteral(".bin")},
        {longExtension, QStringLiteral("a.") + QString(39, QLatin1Char('e'))},
    };
    for (const auto &[name, safe] : cases) {
        EXPECT_EQ(safeDownloadName(name), safe) << qPrintable(name);
        // With a number and the part suffix it still fits a 255-byte name.
        EXPECT_LE((numberedName(safe, 999) + QStringLiteral(".tazupart")).toUtf8().size(), 255) << qPrintable(name);
    }
}

TEST(MediaTables, ADownloadTakesAtMostTheLargestMediaCiphertext) {
    const std::pair<std::optional<qint64>, qint64> cases[] = {
        {std::nullopt, MediaService::maxCipher},
        {1000, 1000},
        {MediaService::maxCipher, MediaService::maxCipher},
        // A sender's record of 10 GiB does not make the client take 10 GiB.
        {10'737'418'240, MediaService::maxCipher},
    };
    for (const auto &[recorded, bound] : cases) {
        MediaRef ref;
        ref.cipherSize = recorded;
        EXPECT_EQ(MediaService::downloadBound(ref), bound) << recorded.value_or(-1);
    }
}

TEST(MediaTables, AccountKeyVectors) {
    const std::tuple<QString, qint64, QString> cases[] = {
        {QStringLiteral("https://chat.example.org"), 5,
         QStringLiteral("4547172789aa9eafc346f744aa800c835018d932ed14b7ea348d586b68e1997c")},
        // Dot segments go before hashing.
        {QStringLiteral("https://chat.example.org/a/./b/../c"), 0,
         QStringLiteral("d3261a0528570cd3bdbbc7233dcaa76735b870b8c539dc9fb46dcf93c331708d")},
        {QStringLiteral("https://127.0.0.1:8787"), 42,
         QStringLiteral("758fca382721ba0bc7d5728111c7be55c7788c2420ebbc90c2ff93b4f88fe5aa")},
        {QStringLiteral("https://chat.example.org/a/b/../../../c/."), 0,
         QStringLiteral("9f9f5484844be4f763d008cd1920f55b0c5dd9a1b018c109f019469b33dc5fb2")},
        // Written fully encoded.
        {QStringLiteral("https://host/a b"), 7,
         QStringLiteral("c35220681f747c20c8e2e1da74b82f15bc5ee28ba23b4d92fd2815ee29fe4e57")},
    };
    for (const auto &[server, user, key] : cases) {
        EXPECT_EQ(accountKey(server, user), key) << qPrintable(server);
    }
}

QByteArray gzip(const QByteArray &plain) {
    z_stream zs{};
    EXPECT_EQ(deflateInit2(&zs, 6, Z_DEFLATED, 16 + MAX_WBITS, 8, Z_DEFAULT_STRATEGY), Z_OK);
    QByteArray out(static_cast<qsizetype>(deflateBound(&zs, static_cast<uLong>(plain.size()))), Qt::Uninitialized);
    zs.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(plain.constData()));
    zs.avail_in = static_cast<uInt>(plain.size());
    zs.next_out = reinterpret_cast<Bytef *>(out.data());
    zs.avail_out = static_cast<uInt>(out.size());
    EXPECT_EQ(deflate(&zs, Z_FINISH), Z_STREAM_END);
    out.truncate(static_cast<qsizetype>(zs.total_out));
    deflateEnd(&zs);
    return out;
}

QByteArray zlibFormat(const QByteArray &plain) {
    QByteArray out(static_cast<qsizetype>(compressBound(static_cast<uLong>(plain.size()))), Qt::Uninitialized);
    uLongf length = static_cast<uLongf>(out.size());
    EXPECT_EQ(compress(reinterpret_cast<Bytef *>(out.data()), &length,
                       reinterpret_cast<const Bytef *>(plain.constData()), static_cast<uLong>(plain.size())),
              Z_OK);
    out.truncate(static_cast<qsizetype>(length));
    return out;
}

QString expandFailure(const QByteArray &compressed, qint64 expected) {
    try {
        (void)expandPiece(compressed, expected);
    } catch (const FormatError &error) {
        return error.message();
    }
    return QStringLiteral("no error");
}

TEST(MediaTables, ExpandPiece) {
    const QByteArray zeros(1000, '\0');
    const QByteArray first = QByteArray(100, 'a');
    const QByteArray second = QByteArray(200, 'b');
    EXPECT_EQ(expandPiece(gzip(zeros), 1000), zeros);
    EXPECT_EQ(expandPiece(gzip(first) + gzip(second), 300), first + second);

    QByteArray flipped = gzip(zeros);
    flipped[flipped.size() - 8] = static_cast<char>(flipped[flipped.size() - 8] ^ 1); // CRC-32
    QByteArray truncated = gzip(zeros);
    truncated.chop(4);
    const QString badSize = QStringLiteral("Неверный размер сжатого куска");
    const QString tooLarge = QStringLiteral("Слишком большой распакованный кусок");
    const QString broken = QStringLiteral("Повреждённый сжатый кусок");
    const std::tuple<const char *, QByteArray, qint64, QString> cases[] = {
        {"one short", gzip(zeros), 999, tooLarge},
        {"one over", gzip(zeros), 1001, broken},
        {"crc bit", flipped, 1000, broken},
        {"no trailer", truncated, 1000, broken},
        {"zlib format", zlibFormat(zeros), 1000, broken},
        {"not gzip", QByteArray("plain text"), 10, broken},
        {"empty", QByteArray(), 10, broken},
        {"bad second member", gzip(first) + QByteArray("xx"), 100, broken},
        {"expected 0", gzip(zeros), 0, badSize},
        {"expected over", gzip(zeros), 262'145, badSize},
        {"input over", QByteArray(262'145, 'x'), 1000, badSize},
        // The output buffer holds exactly 1000 bytes: a write past it would
        // be caught by the sanitizers of the test build.
        {"bomb", gzip(QByteArray(1 << 20, '\0')), 1000, tooLarge},
    };
    for (const auto &[name, compressed, expected, text] : cases) {
        EXPECT_EQ(expandFailure(compressed, expected), text) << name;
    }
}

TEST(MediaTables, CanShareReplicas) {
    QTemporaryDir dir;
    Prefs prefs(std::make_unique<QSettings>(dir.filePath(QStringLiteral("s.ini")), QSettings::IniFormat));
    EXPECT_TRUE(runSync(canShareReplicas(prefs))) << "defaults: sharing on, 10 GiB";
    const std::tuple<bool, qint64, bool> cases[] = {
        {false, 10, false}, {true, 0, false}, {true, -1, true}, {true, 1, true}};
    for (const auto &[share, gb, allowed] : cases) {
        prefs.setShareMedia(share);
        prefs.setMediaCacheGb(gb);
        EXPECT_EQ(runSync(canShareReplicas(prefs)), allowed) << share << " " << gb;
    }
}

} // namespace
} // namespace tazu::test
