// One copy of the program at a time: a second copy meets the running one
// through the lock file and the local socket, with real processes.

#include "app/net/tab_guard.h"
#include "app/support/client_world.h"
#include "app/ui/kit/button.h"
#include "app/ui/root/other_tab_app.h"
#include "support/run_sync.h"

#include <QDir>
#include <QLockFile>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

namespace tazu::test {
namespace {

QCoro::Task<std::optional<bool>> noDesktop() {
    co_return std::nullopt;
}

// The real program with its settings and data in a folder of its own.
class RunningCopy {
public:
    RunningCopy() {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("HOME"), _home.path());
        env.insert(QStringLiteral("XDG_DATA_HOME"), _home.filePath(QStringLiteral("data")));
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), _home.filePath(QStringLiteral("config")));
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        // No secure store daemon: the program must start signed out without one.
        env.remove(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"));
        _process.setProcessEnvironment(env);
        _process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    }
    ~RunningCopy() {
        if (_process.state() != QProcess::NotRunning) {
            _process.kill();
            _process.waitForFinished();
        }
    }

    // Where the program keeps its data: XDG_DATA_HOME/<organisation>/<application>.
    [[nodiscard]] QString dataDir() const { return _home.filePath(QStringLiteral("data/Tazu/Tazu")); }
    bool start() {
        _process.start(QStringLiteral(TAZU_APP), {});
        return _process.waitForStarted();
    }
    QProcess &process() { return _process; }

private:
    QTemporaryDir _home;
    QProcess _process;
};

TEST(SecondCopy, ShowsTheOtherCopyScreenAndItsButtonTakesOver) {
    RunningCopy first;
    ASSERT_TRUE(first.start());
    const QString lock = QDir(first.dataDir()).filePath(QStringLiteral("tazu.lock"));
    ASSERT_TRUE(waitUntil([&] { return QFile::exists(lock); }, 20000)) << "the first copy took its lock";
    // Let it finish starting, as a user's second start comes long after the first.
    spinFor(2000);

    TabGuard guard(first.dataDir());
    EXPECT_FALSE(runSync(guard.acquire()));
    EXPECT_FALSE(guard.held());
    OtherTabApp screen(guard, noDesktop);
    screen.resize(480, 640);
    screen.show();
    EXPECT_TRUE(screen.openHere().isEnabled());
    QSignalSpy acquired(&screen, &OtherTabApp::acquired);

    QTest::mouseClick(&screen.openHere(), Qt::LeftButton, {}, screen.openHere().rect().center());
    EXPECT_TRUE(screen.busy());
    EXPECT_FALSE(screen.openHere().isEnabled());
    ASSERT_TRUE(waitUntil([&] { return acquired.count() == 1; }, 20000))
        << "first copy state " << first.process().state() << ", busy " << screen.busy();
    EXPECT_TRUE(guard.held());
    ASSERT_TRUE(first.process().waitForFinished(10000));
    EXPECT_EQ(first.process().exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(first.process().exitCode(), 0);
}

TEST(SecondCopy, ALockLeftByACopyThatIsGoneIsTakenOver) {
    QTemporaryDir dir;
    // A lock file naming a process that has ended, as a crash leaves it.
    QProcess gone;
    gone.start(QStringLiteral("true"), {});
    ASSERT_TRUE(gone.waitForFinished());
    const qint64 deadPid = gone.processId() ? gone.processId() : 999999;
    QFile stale(dir.filePath(QStringLiteral("tazu.lock")));
    ASSERT_TRUE(stale.open(QIODevice::WriteOnly));
    stale.write(QByteArray::number(deadPid) + "\ntazu_app\n" + QSysInfo::machineHostName().toUtf8() + "\n");
    stale.close();

    TabGuard guard(dir.path());
    EXPECT_TRUE(runSync(guard.acquire()));
    EXPECT_TRUE(guard.held());
}

TEST(SecondCopy, AnUnansweredRequestLeavesTheButtonUsableAgain) {
    QTemporaryDir dir;
    TabGuard first(dir.path());
    ASSERT_TRUE(runSync(first.acquire()));
    // This copy is asked to quit but never does.
    int asked = 0;
    QObject::connect(&first, &TabGuard::quitRequested, [&] { ++asked; });

    TabGuard second(dir.path(), TabGuard::Timings{std::chrono::milliseconds(20), std::chrono::milliseconds(300)});
    ASSERT_FALSE(runSync(second.acquire()));
    OtherTabApp screen(second, noDesktop);
    screen.show();
    QTest::mouseClick(&screen.openHere(), Qt::LeftButton, {}, screen.openHere().rect().center());
    EXPECT_FALSE(screen.openHere().isEnabled());
    ASSERT_TRUE(waitUntil([&] { return !screen.busy(); }, 5000));
    EXPECT_EQ(asked, 1);
    EXPECT_TRUE(screen.openHere().isEnabled());
    EXPECT_FALSE(second.held());
    EXPECT_TRUE(first.held());
}

} // namespace
} // namespace tazu::test
