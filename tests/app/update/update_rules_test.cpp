// The pure rules of the update check: version order, the install kind,
// the manifest's reading, the timers and the clean-up of the update folder.

#include "app/support/test_releases.h"
#include "app/update/release_manifest.h"
#include "app/update/update_folder.h"
#include "app/update/update_platform.h"
#include "app/update/update_setup.h"
#include "crypto/release_signature.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <variant>

namespace tazu::test {
namespace {

TEST(UpdateModel, VersionsNewerThanTheRunningOne) {
    const struct {
        const char *version;
        bool newer;
    } cases[] = {
        {"0.39.1", true},     {"0.40", true},  {"1", true},          {"0.39.0+7", false},
        {"0.39", false},      {"0.39.0", false}, {"0.39.0.9", false}, {"0.39.1-beta", false},
        {"0.38.9", false},    {"", false},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(isNewerVersion(QString::fromLatin1(c.version)), c.newer) << c.version;
    }
}

TEST(UpdateModel, PackageKindGivesThePlatformAndTheDownloadKind) {
    const struct {
        std::optional<const char *> content;
        const char *platform;
        const char *kind;
    } cases[] = {
        {"deb\n", "linux-deb", "deb"},
        {"  rpm ", "linux-rpm", "rpm"},
        {"arch", "linux-arch", "arch"},
        {"flatpak", "linux", "tar"},
        {std::nullopt, "linux", "tar"},
    };
    for (const auto &c : cases) {
        QTemporaryDir dir;
        if (c.content) {
            QFile file(dir.filePath(QStringLiteral("package-kind")));
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
            file.write(*c.content);
        }
        const QString platform = updatePlatform(dir.path());
        EXPECT_EQ(platform, QString::fromLatin1(c.platform)) << c.content.value_or("(none)");
        EXPECT_EQ(downloadKind(platform), QString::fromLatin1(c.kind));
    }
}

// What reading a manifest gives: the entries read, or the error's kind and text.
struct Read {
    QStringList platforms;
    QString format;
    QString other;
};

Read readManifest(const QByteArray &bytes) {
    Read read;
    try {
        const ReleaseManifest manifest = ReleaseManifest::parse(bytes);
        read.platforms = manifest.platforms.keys();
    } catch (const FormatError &e) {
        read.format = e.message();
    } catch (const TazuError &e) {
        read.other = e.message();
    }
    return read;
}

TEST(UpdateModel, ManifestRules) {
    Json upper = releaseEntry("0.40.0");
    upper["sha256"] = std::string(64, 'A');
    const auto entryWith = [](const char *key, Json value) {
        Json entry = releaseEntry("0.40.0");
        entry[key] = std::move(value);
        return entry;
    };
    const QString oddFile = QStringLiteral("в списке версий странное имя файла");
    const struct {
        const char *name;
        QByteArray bytes;
        QStringList platforms;
        QString format;
        bool other = false;
    } cases[] = {
        {"upper-case digest", manifestBytes({{"linux", upper}}), {QStringLiteral("linux")}, {}},
        {"empty file", manifestBytes({{"linux", entryWith("file", "")}}), {}, oddFile},
        {"absent file", manifestBytes({{"linux", Json{{"sha256", std::string(64, 'a')}}}}), {}, oddFile},
        {"dotted file", manifestBytes({{"linux", entryWith("file", ".tazu.tar.gz")}}), {}, oddFile},
        {"slashed file", manifestBytes({{"linux", entryWith("file", "../tazu.tar.gz")}}), {}, oddFile},
        {"short digest", manifestBytes({{"linux", entryWith("sha256", "abc")}}), {},
         QStringLiteral("в списке версий нет отпечатка файла")},
        {"text platform skipped", manifestBytes({{"windows", "soon"}, {"android", 3}, {"linux", releaseEntry("1.0")}}),
         {QStringLiteral("linux")}, {}},
        {"number version", manifestBytes({{"version", 40}, {"linux", releaseEntry("1.0")}}), {}, {}, true},
        {"text size", manifestBytes({{"linux", entryWith("size", "12")}}), {}, {}, true},
        {"number date", manifestBytes({{"date", 20261215}}), {}, {}, true},
        {"null as absent", manifestBytes({{"title", nullptr}, {"linux", entryWith("size", nullptr)}}),
         {QStringLiteral("linux")}, {}},
        {"real size truncated", manifestBytes({{"linux", entryWith("size", 12.9)}}), {QStringLiteral("linux")}, {}},
        {"huge size", manifestBytes({{"linux", entryWith("size", 1e19)}}), {},
         QStringLiteral("в списке версий размер файла вне допустимого")},
        {"another app", QByteArray(R"({"app":"other","linux":{}})"), {}, QStringLiteral("это не список версий Tazu")},
        {"no app", QByteArray(R"({"version":"1.0"})"), {}, QStringLiteral("это не список версий Tazu")},
        {"array", QByteArray("[1,2]"), {}, QStringLiteral("ожидался объект JSON")},
        {"bad json", QByteArray(R"({"app":"tazu",)"), {}, QStringLiteral("неверный JSON (байт 15)")},
        {"bad utf-8", QByteArray("{\"app\":\"tazu\",\"title\":\"\xC3\x28\"}"), {},
         QStringLiteral("список версий не в UTF-8")},
    };
    for (const auto &c : cases) {
        const Read read = readManifest(c.bytes);
        EXPECT_EQ(read.platforms, c.platforms) << c.name;
        EXPECT_EQ(read.format, c.format) << c.name;
        EXPECT_EQ(!read.other.isEmpty(), c.other) << c.name << ": " << read.other.toStdString();
    }
}

TEST(UpdateModel, ProductionSetup) {
    const UpdateSetup setup;
    EXPECT_EQ(setup.firstCheck, std::chrono::seconds(8));
    EXPECT_EQ(setup.period, std::chrono::hours(6));
    EXPECT_EQ(setup.request, std::chrono::seconds(20));
    EXPECT_EQ(setup.cleanupRetry, std::chrono::seconds(3));
    EXPECT_EQ(setup.publicKey, ReleaseSignature::publicKey());
    EXPECT_FALSE(setup.kindFolder);
}

// TMPDIR points at a folder of the test's own while it lives.
class PrivateTemp {
public:
    PrivateTemp() : _old(qgetenv("TMPDIR")) { qputenv("TMPDIR", _dir.path().toUtf8()); }
    ~PrivateTemp() { qputenv("TMPDIR", _old); }
    [[nodiscard]] QString path() const { return _dir.path(); }

private:
    QTemporaryDir _dir;
    QByteArray _old;
};

bool writeFile(const QString &path) {
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write("keep") == 4;
}

TEST(UpdateModel, APlantedLinkInTheTemporaryFolderIsLeftAlone) {
    PrivateTemp temp;
    QTemporaryDir victim;
    const QString precious = victim.filePath(QStringLiteral("precious.txt"));
    ASSERT_TRUE(writeFile(precious));
    ASSERT_EQ(updateFolderPath(), QDir(temp.path()).filePath(QStringLiteral("tazu-update")));
    ASSERT_TRUE(QFile::link(victim.path(), updateFolderPath()));

    EXPECT_TRUE(removeUpdateFolder(updateFolderPath()));
    EXPECT_TRUE(QFile::exists(precious));
    EXPECT_TRUE(QFileInfo(updateFolderPath()).isSymLink());
}

TEST(UpdateModel, ARealFolderOfOursGoesWithoutFollowingLinksInside) {
    PrivateTemp temp;
    QTemporaryDir victim;
    const QString precious = victim.filePath(QStringLiteral("precious.txt"));
    ASSERT_TRUE(writeFile(precious));
    const QString folder = updateFolderPath();
    ASSERT_TRUE(QDir().mkpath(folder + QStringLiteral("/inner")));
    ASSERT_TRUE(writeFile(folder + QStringLiteral("/inner/old.bin")));
    ASSERT_TRUE(QFile::link(victim.path(), folder + QStringLiteral("/inner/link")));

    EXPECT_TRUE(removeUpdateFolder(folder));
    EXPECT_FALSE(QFileInfo::exists(folder));
    EXPECT_TRUE(QFile::exists(precious));
    // Nothing there is done at once.
    EXPECT_TRUE(removeUpdateFolder(folder));
}

} // namespace
} // namespace tazu::test
