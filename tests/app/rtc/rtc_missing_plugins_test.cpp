/*
 * Checks that creating a connection without GStreamer plugins throws a StateError naming
 * webrtcbin. The single test case plays both roles: the parent reruns it in a child process with a
 * marker variable set, and the child, seeing the marker, takes the first branch.
 */
#include "app/rtc/rtc_engine.h"
#include "app/rtc/rtc_peer_connection.h"
#include "support/child_case.h"
#include "support/run_sync.h"
#include "util/error.h"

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
        // Without this return the child would go on to start a child of its own.
        return;
    }
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    QProcessEnvironment added;
    added.insert(QString::fromLatin1(kChildMark), QStringLiteral("1"));
    // Both search paths lead to the empty folder, and the registry file lives there too, so no
    // plugin list cached elsewhere is used.
    added.insert(QStringLiteral("GST_PLUGIN_PATH_1_0"), dir.path());
    added.insert(QStringLiteral("GST_PLUGIN_SYSTEM_PATH_1_0"), dir.path());
    added.insert(QStringLiteral("GST_REGISTRY_1_0"), dir.filePath(QStringLiteral("registry.bin")));
    const std::optional<ChildRun> child = runCaseInChild(added);
    ASSERT_TRUE(child);
    const QByteArray &output = child->output;
    EXPECT_EQ(child->exitCode, 0) << output.toStdString();
    // A gtest run that matches no test also exits with 0, so the summary line is needed to prove
    // the case ran.
    EXPECT_TRUE(output.contains("[  PASSED  ] 1 test")) << output.toStdString();
}

} // namespace
} // namespace tazu::test
