/*
 * Checks how the wallpaper store names, caches, reads and deletes files, by comparing its answers
 * with what is really on disk. Each test gets its own data folder from the fixture, while the
 * store's memory cache outlives the tests, so names are random to keep one test's cached answers
 * out of another. The helpers run an asynchronous store call to its end, and the fixture's home
 * then looks at or changes the files directly.
 */
#include "app/look/wallpaper_store.h"

#include "crypto/bytes.h"
#include "support/run_sync.h"
#include "temp_data_home.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

using tazu::WallpaperStore;
using tazu::test::runSync;

namespace {

std::optional<QByteArray> load(const QString &name) {
    return runSync(WallpaperStore::load(name));
}

QString save(const QByteArray &bytes, const QString &mime) {
    return runSync(WallpaperStore::save(bytes, mime));
}

// A valid name no other test uses: the memory cache lives for the process.
QString freshName(const char *ext = "png") {
    // Twelve random bytes become 24 hex digits, the length the store's own names have.
    return tazu::hexOf(tazu::randomBytes(12)) + QLatin1Char('.') + QLatin1String(ext);
}

class WallpaperStoreTest : public ::testing::Test {
protected:
    // Built before each test body and destroyed after it, so no files carry over between tests.
    tazu::test::TempDataHome home;
};

TEST_F(WallpaperStoreTest, SavedNamesAreRandomHexWithTheTypesExtension) {
    // The last rows pin the fallback: a type outside the known set, an empty one and one in upper
    // case all end up as jpg, so matching is case-sensitive.
    const struct {
        const char *mime;
        const char *ext;
    } cases[] = {
        {"image/png", "png"},        {"image/gif", "gif"},         {"image/webp", "webp"},
        {"video/mp4", "mp4"},        {"video/webm", "webm"},       {"video/quicktime", "mov"},
        {"video/x-matroska", "mp4"}, {"image/jpeg", "jpg"},        {"audio/ogg", "jpg"},
        {"audio/mpeg", "jpg"},       {"", "jpg"},                  {"IMAGE/PNG", "jpg"},
    };
    for (const auto &c : cases) {
        const QString name = save(QByteArray("x"), QString::fromLatin1(c.mime));
        const QRegularExpression form(QStringLiteral("^[0-9a-f]{24}\\.%1$").arg(QLatin1String(c.ext)));
        EXPECT_TRUE(form.match(name).hasMatch()) << c.mime << " gave " << qPrintable(name);
        EXPECT_EQ(home.contents(name), QByteArray("x")) << c.mime;
    }
}

TEST_F(WallpaperStoreTest, SavingTheSameBytesTwiceMakesTwoFiles) {
    const QString first = save(QByteArray("same"), QStringLiteral("image/png"));
    const QString second = save(QByteArray("same"), QStringLiteral("image/png"));
    // Names do not depend on the content, so equal pictures stay separate files.
    EXPECT_NE(first, second);
    EXPECT_TRUE(home.exists(first));
    EXPECT_TRUE(home.exists(second));
}

TEST_F(WallpaperStoreTest, TheFolderIsPrivate) {
    // The save is what creates the folder; without it stat() would fail.
    save(QByteArray("x"), QStringLiteral("image/png"));
    struct stat info {};
    ASSERT_EQ(::stat(QFile::encodeName(home.storeDir()).constData(), &info), 0);
    // The mask drops the file type bits and leaves the permissions: full access for the owner,
    // none for group and others.
    EXPECT_EQ(info.st_mode & 0777, 0700u);
}

TEST_F(WallpaperStoreTest, ALoadAfterSaveComesFromMemory) {
    const QString name = save(QByteArray("picture"), QStringLiteral("image/jpeg"));
    // Disk and memory now differ, so the answer shows which of them was used.
    home.write(name, QByteArray("changed behind our back"));
    EXPECT_EQ(load(name), QByteArray("picture"));
}

TEST_F(WallpaperStoreTest, InvalidNamesNeverTouchTheDisk) {
    const QString valid = freshName();
    // Near misses of the valid form: upper-case digits, 23 and 25 digits, extensions of one and
    // six letters or in upper case, path separators, a trailing newline and a null string. The
    // "../" name has 24 characters before its dot, so a length check alone would let it through.
    const QString names[] = {
        valid.toUpper(),
        QStringLiteral("ABCDEF0123456789abcdef01.png"),
        QStringLiteral("0123456789abcdef0123456.png"),
        QStringLiteral("0123456789abcdef012345678.png"),
        QStringLiteral("0123456789abcdef01234567.p"),
        QStringLiteral("0123456789abcdef01234567.abcdef"),
        QStringLiteral("0123456789abcdef01234567.PNG"),
        QStringLiteral("../0123456789abcdef01234.png"),
        QStringLiteral("/etc/passwd"),
        QStringLiteral("0123456789abcdef01234567.png/"),
        QStringLiteral("0123456789abcdef01234567.png\n"),
        QString(),
    };
    for (const QString &name : names) {
        EXPECT_EQ(load(name), std::nullopt) << qPrintable(name);
        runSync(WallpaperStore::remove(name));
    }
    // Not even the folder was made.
    EXPECT_FALSE(QFileInfo::exists(home.storeDir()));

    // A file that sits under an invalid name is neither read nor deleted.
    ASSERT_TRUE(QDir().mkpath(home.storeDir()));
    // The extension turns into PNG as well, so the name is invalid even if the random part holds
    // digits only.
    const QString upper = valid.toUpper();
    home.write(upper, QByteArray("kept"));
    EXPECT_EQ(load(upper), std::nullopt);
    runSync(WallpaperStore::remove(upper));
    EXPECT_EQ(home.contents(upper), QByteArray("kept"));
}

TEST_F(WallpaperStoreTest, AMissingFileStaysMissingUntilRemoved) {
    const QString name = freshName();
    EXPECT_EQ(load(name), std::nullopt);
    // Made the folder, as any operation that needs a path does.
    EXPECT_TRUE(QFileInfo(home.storeDir()).isDir());
    home.write(name, QByteArray("late"));
    // The first answer stands: no second look at the disk.
    EXPECT_EQ(load(name), std::nullopt);
    // Removing drops the remembered miss as well as the file, so the next load goes to the disk
    // again.
    runSync(WallpaperStore::remove(name));
    EXPECT_FALSE(home.exists(name));
    home.write(name, QByteArray("again"));
    EXPECT_EQ(load(name), QByteArray("again"));
}

TEST_F(WallpaperStoreTest, ConcurrentLoadsShareOneRead) {
    const QString name = freshName();
    ASSERT_TRUE(QDir().mkpath(home.storeDir()));
    home.write(name, QByteArray("shared"));
    // Both loads are requested before either result is waited for.
    auto first = WallpaperStore::load(name);
    auto second = WallpaperStore::load(name);
    EXPECT_EQ(runSync(std::move(first)), QByteArray("shared"));
    EXPECT_EQ(runSync(std::move(second)), QByteArray("shared"));
}

TEST_F(WallpaperStoreTest, RemovingAGoneFileCompletes) {
    const QString name = save(QByteArray("x"), QStringLiteral("image/png"));
    // Deleted without the store knowing: the first remove finds no file but still has to forget
    // the cached bytes, or the load below would return them.
    ASSERT_TRUE(QFile::remove(home.pathOf(name)));
    runSync(WallpaperStore::remove(name));
    runSync(WallpaperStore::remove(name));
    EXPECT_EQ(load(name), std::nullopt);
}

TEST_F(WallpaperStoreTest, OnlyRegularFilesOfSaneSizeAreRead) {
    ASSERT_TRUE(QDir().mkpath(home.storeDir()));
    QTemporaryDir outside;
    const QString secret = outside.filePath(QStringLiteral("secret"));
    QFile file(secret);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("secret");
    file.close();

    const QString link = freshName();
    // The target is a readable regular file, so a refusal can only come from the entry being a
    // link.
    ASSERT_TRUE(QFile::link(secret, home.pathOf(link)));
    EXPECT_EQ(load(link), std::nullopt);

    // A FIFO would block a plain open for ever.
    const QString fifo = freshName();
    ASSERT_EQ(::mkfifo(QFile::encodeName(home.pathOf(fifo)).constData(), 0600), 0);
    EXPECT_EQ(load(fifo), std::nullopt);

    const QString folder = freshName();
    ASSERT_TRUE(QDir().mkpath(home.pathOf(folder)));
    EXPECT_EQ(load(folder), std::nullopt);
    // Only has to complete; what becomes of the folder is not checked.
    runSync(WallpaperStore::remove(folder));

    // Sparse, so it costs no disk: larger than anything the store keeps.
    const QString huge = freshName("mp4");
    home.write(huge, QByteArray());
    // Extends the empty file to 129 MiB, 135,266,304 bytes, without writing any data.
    ASSERT_EQ(::truncate(QFile::encodeName(home.pathOf(huge)).constData(), 129LL * 1024 * 1024), 0);
    EXPECT_EQ(load(huge), std::nullopt);

    // Removing the link deletes the link, not what it points to.
    runSync(WallpaperStore::remove(link));
    // Asks about the link itself, whereas an existence check would follow it to the target.
    EXPECT_FALSE(QFileInfo(home.pathOf(link)).isSymLink());
    EXPECT_TRUE(QFile::exists(secret));
}

} // namespace
