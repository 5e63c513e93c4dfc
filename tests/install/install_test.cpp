// The program installed into a temporary prefix from this build tree, as a
// package or the plain archive lays it out: it starts from there, finds its
// own files there, and the desktop's metadata validates.

#include "app/app_config.h"
#include "app/update/update_platform.h"

#include <QDir>
#include <QFileInfo>
#include <QImage>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <chrono>

namespace tazu::test {
namespace {

struct Finished {
    int exitCode = -1;
    QString output;
};

// Runs a program to its end (at most `ms`), its two streams merged.
Finished runMerged(const QString &program, const QStringList &arguments, int ms = 30000) {
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(program, arguments);
    if (!process.waitForFinished(ms)) {
        process.kill();
        process.waitForFinished();
        return {-1, QStringLiteral("did not finish: ") + QString::fromUtf8(process.readAll())};
    }
    const int code = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    return {code, QString::fromUtf8(process.readAll())};
}

class Installed : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        prefixDir = new QTemporaryDir;
        const QString prefix = prefixDir->path();
        const QString build = QStringLiteral(TAZU_BUILD_DIR);
        const QString cmake = QStringLiteral(TAZU_CMAKE);
        installLog = runMerged(cmake, {QStringLiteral("--install"), build, QStringLiteral("--prefix"), prefix});
        if (installLog.exitCode == 0) {
            installLog = runMerged(cmake, {QStringLiteral("--install"), build, QStringLiteral("--prefix"), prefix,
                                           QStringLiteral("--component"), QStringLiteral("devserver")});
        }
    }
    static void TearDownTestSuite() {
        delete prefixDir;
        prefixDir = nullptr;
    }
    void SetUp() override {
        ASSERT_EQ(installLog.exitCode, 0) << installLog.output.toStdString();
    }

    static QString path(const QString &relative) { return prefixDir->filePath(relative); }

    static QTemporaryDir *prefixDir;
    static Finished installLog;
};

QTemporaryDir *Installed::prefixDir = nullptr;
Finished Installed::installLog;

TEST_F(Installed, LaysOutTheProgramItsFilesAndTheDesktopsOnes) {
    const QString privateLib = QStringLiteral(TAZU_PRIVATE_LIBDIR);
    const QStringList files = {
        QStringLiteral("bin/tazu"),
        QStringLiteral("bin/tazu-devserver"),
        privateLib + QStringLiteral("/libtazu_mpv.so"),
        QStringLiteral("share/tazu/assets/tray/tazu.png"),
        QStringLiteral("share/tazu/assets/fonts/extra/Lora-Regular.ttf"),
        QStringLiteral("share/applications/tazu.desktop"),
        QStringLiteral("share/man/man1/tazu.1.gz"),
        QStringLiteral("share/icons/hicolor/scalable/apps/tazu.svg"),
        QStringLiteral("share/metainfo/") + QStringLiteral(TAZU_APPSTREAM_ID) + QStringLiteral(".metainfo.xml"),
    };
    for (const QString &file : files) {
        EXPECT_TRUE(QFileInfo(path(file)).isFile()) << file.toStdString();
    }
    for (const int size : {16, 22, 24, 32, 48, 64, 128, 256, 512}) {
        const QString icon = QStringLiteral("share/icons/hicolor/%1x%1/apps/tazu.png").arg(size);
        EXPECT_EQ(QImage(path(icon)).size(), QSize(size, size)) << icon.toStdString();
    }
    EXPECT_TRUE(QFileInfo(path(QStringLiteral("share/tazu/assets/certs"))).isDir());
    EXPECT_TRUE(QFileInfo(path(QStringLiteral("bin/tazu"))).isExecutable());
    // No library link and no data in bin/: the shim is private, the files are data.
    EXPECT_FALSE(QFileInfo::exists(path(privateLib + QStringLiteral("/libtazu_mpv.so.0"))));
    EXPECT_FALSE(QFileInfo::exists(path(QStringLiteral("bin/assets"))));
}

TEST_F(Installed, TheProgramFindsItsFilesFromItsOwnFolder) {
    const QString data = AppConfig::dataFolder(path(QStringLiteral("bin")));
    EXPECT_EQ(data, path(QStringLiteral("share/tazu")));
    EXPECT_TRUE(QFileInfo(data + QStringLiteral("/assets/tray/tazu.png")).isFile());
    // A plain install has no kind file: the update check offers the archive.
    EXPECT_EQ(updatePlatform(data), QStringLiteral("linux"));
}

TEST_F(Installed, TheProgramStartsFromThePrefixUntilItsFirstWindow) {
    QTemporaryDir home;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("HOME"), home.path());
    env.insert(QStringLiteral("XDG_DATA_HOME"), home.filePath(QStringLiteral("data")));
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), home.filePath(QStringLiteral("config")));
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    // No secure store: the program starts signed out, on the sign-in screen.
    env.remove(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"));
    // The start-up marks print once the first window has painted.
    const auto now = std::chrono::steady_clock::now().time_since_epoch();
    env.insert(QStringLiteral("TAZU_START_MARKS"),
               QString::number(std::chrono::duration_cast<std::chrono::nanoseconds>(now).count()));
    QProcess program;
    program.setProcessEnvironment(env);
    program.setWorkingDirectory(home.path());
    program.setProcessChannelMode(QProcess::MergedChannels);
    program.start(path(QStringLiteral("bin/tazu")), {});
    ASSERT_TRUE(program.waitForStarted());

    QByteArray output;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(40);
    while (!output.contains("start-up mark: ") && program.state() == QProcess::Running &&
           std::chrono::steady_clock::now() < deadline) {
        program.waitForReadyRead(500);
        output += program.readAll();
    }
    program.kill();
    program.waitForFinished();
    output += program.readAll();
    EXPECT_TRUE(output.contains("start-up mark: ")) << output.toStdString();
    // Each file the program reads at start was where it looked.
    EXPECT_FALSE(output.contains("шрифт")) << output.toStdString();
}

// Why a validator's test skips: a machine set up by hand may lack them.
constexpr char kNoValidator[] = " is not installed (scripts/install-deps.sh installs it)";
constexpr char kNoExtraValidator[] = " is not installed (scripts/install-deps.sh --extras installs it)";

TEST_F(Installed, TheDesktopEntryValidates) {
    const QString validator = QStandardPaths::findExecutable(QStringLiteral("desktop-file-validate"));
    if (validator.isEmpty()) {
        GTEST_SKIP() << "desktop-file-validate" << kNoValidator;
    }
    const Finished run = runMerged(validator, {path(QStringLiteral("share/applications/tazu.desktop"))});
    EXPECT_EQ(run.exitCode, 0) << run.output.toStdString();
    // It passes hints with no failure; there should be none either.
    EXPECT_EQ(run.output.trimmed(), QString()) << run.output.toStdString();
}

TEST_F(Installed, TheMetadataValidates) {
    const QString metainfo =
        path(QStringLiteral("share/metainfo/") + QStringLiteral(TAZU_APPSTREAM_ID) + QStringLiteral(".metainfo.xml"));
    QFile file(metainfo);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QString text = QString::fromUtf8(file.readAll());
    // Every screenshot it names is one of docs/screens/.
    static const QRegularExpression screenshot(QStringLiteral("/docs/screens/([^<]+)</image>"));
    int named = 0;
    for (auto it = screenshot.globalMatch(text); it.hasNext(); ++named) {
        const QString name = it.next().captured(1);
        EXPECT_TRUE(QFileInfo::exists(QStringLiteral(TAZU_SOURCE_DIR "/docs/screens/") + name)) << name.toStdString();
    }
    EXPECT_GT(named, 0);

    const QString validator = QStandardPaths::findExecutable(QStringLiteral("appstreamcli"));
    if (validator.isEmpty()) {
        GTEST_SKIP() << "appstreamcli" << kNoExtraValidator;
    }
    const Finished run = runMerged(validator, {QStringLiteral("validate"), QStringLiteral("--no-net"), metainfo});
    EXPECT_EQ(run.exitCode, 0) << run.output.toStdString();
}

} // namespace
} // namespace tazu::test
