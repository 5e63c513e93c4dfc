#include "app/app_config.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace tazu {
namespace {

TEST(AppConfig, NormalizeServer) {
    struct Case {
        QString input;
        QString expected;
    };
    const Case cases[] = {
        {QStringLiteral("  chat.example.org \t"), QStringLiteral("https://chat.example.org")},
        {QStringLiteral("http://10.0.0.5:8080///"), QStringLiteral("http://10.0.0.5:8080")},
        {QStringLiteral("https://Chat.Example.org/"), QStringLiteral("https://Chat.Example.org")},
        {QStringLiteral("host.local:8443"), QStringLiteral("https://host.local:8443")},
        {QStringLiteral("https://a.example/base//"), QStringLiteral("https://a.example/base")},
        {QStringLiteral(""), AppConfig::defaultServer()},
        {QStringLiteral("   "), AppConfig::defaultServer()},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(AppConfig::normalizeServer(c.input), c.expected) << qPrintable(c.input);
    }
}

TEST(AppConfig, DefaultServerIsNormalised) {
    EXPECT_TRUE(AppConfig::defaultServer().startsWith(QLatin1String("https://")));
    EXPECT_EQ(AppConfig::normalizeServer(AppConfig::defaultServer()), AppConfig::defaultServer());
}

TEST(AppConfig, InitialServerPrefersTheSavedOne) {
    EXPECT_EQ(AppConfig::initialServer(std::nullopt), AppConfig::defaultServer());
    EXPECT_EQ(AppConfig::initialServer(QStringLiteral("https://mine.example")), QStringLiteral("https://mine.example"));
}

TEST(AppConfig, LoadDevCaReadsTheAssetBesideTheProgram) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    EXPECT_EQ(AppConfig::loadDevCa(dir.path()), std::nullopt);

    ASSERT_TRUE(QDir(dir.path()).mkpath(QStringLiteral("assets/certs")));
    QFile file(dir.filePath(QStringLiteral("assets/certs/tazu-dev-ca.crt")));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("-----BEGIN CERTIFICATE-----\n");
    file.close();
    EXPECT_EQ(AppConfig::loadDevCa(dir.path()), QByteArray("-----BEGIN CERTIFICATE-----\n"));
}

TEST(AppConfig, LoadDevCaRefusesSomethingThatIsNoFile) {
    QTemporaryDir dir;
    ASSERT_TRUE(QDir(dir.path()).mkpath(QStringLiteral("assets/certs/tazu-dev-ca.crt")));
    EXPECT_EQ(AppConfig::loadDevCa(dir.path()), std::nullopt);
}

// A build tree keeps assets/ beside the program; an install keeps them in
// share/tazu beside bin/, wherever the prefix is.
TEST(AppConfig, DataFolderIsBesideTheProgramInABuildTreeAndInShareWhenInstalled) {
    QTemporaryDir root;
    ASSERT_TRUE(root.isValid());
    const QDir dir(root.path());
    ASSERT_TRUE(dir.mkpath(QStringLiteral("build/assets")));
    ASSERT_TRUE(dir.mkpath(QStringLiteral("prefix/bin")));
    ASSERT_TRUE(dir.mkpath(QStringLiteral("prefix/share/tazu/assets")));

    EXPECT_EQ(AppConfig::dataFolder(dir.filePath(QStringLiteral("build"))), dir.filePath(QStringLiteral("build")));
    EXPECT_EQ(AppConfig::dataFolder(dir.filePath(QStringLiteral("prefix/bin"))),
              dir.filePath(QStringLiteral("prefix/share/tazu")));
}

} // namespace
} // namespace tazu
