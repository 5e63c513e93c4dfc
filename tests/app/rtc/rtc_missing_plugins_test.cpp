#include "app/rtc/rtc_engine.h"
#include "app/rtc/rtc_peer_connection.h"
#include "support/run_sync.h"
#include "util/error.h"

#include <QCoreApplication>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace tazu::test {
namespace {

constexpr const char *kChildMark = "TAZU_RTC_WITHOUT_PLUGINS";

// Run in a child whose GStreamer sees no plugins at all (private registry),
// since a process scans its plugins only once.
TEST(RtcMissingPlugins, ConnectionCreationNamesTheMissingElement) {
    if (qEnvironmentVariableIsSet(kChildMark)) {
        RtcEngine engine;
        try {
            (void)runSync(engine.createPeerConnection(Json::array()));
            ADD_FAILURE() << "a connection without plugins";
        } catch (const StateError &error) {
            EXPECT_TRUE(error.message().contains(QStringLiteral("webrtcbin"))) << error.what();
        }
        return;
    }
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QString::fromLatin1(kChildMark), QStringLiteral("1"));
    environment.insert(QStringLiteral("GST_PLUGIN_PATH_1_0"), dir.path());
    environment.insert(QStringLiteral("GST_PLUGIN_SYSTEM_PATH_1_0"), dir.path());
    environment.insert(QStringLiteral("GST_REGISTRY_1_0"), dir.filePath(QStringLiteral("registry.bin")));
    QProcess child;
    child.setProcessEnvironment(environment);
    child.setProcessChannelMode(QProcess::MergedChannels);
    child.start(QCoreApplication::applicationFilePath(),
                {QStringLiteral("--gtest_filter=RtcMissingPlugins.ConnectionCreationNamesTheMissingElement")});
    ASSERT_TRUE(child.waitForFinished(60000));
    const QByteArray output = child.readAll();
    EXPECT_EQ(child.exitCode(), 0) << output.toStdString();
    EXPECT_TRUE(output.contains("[  PASSED  ] 1 test")) << output.toStdString();
}

} // namespace
} // namespace tazu::test
