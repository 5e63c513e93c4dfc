#include "app/data/keychain_store.h"

#include "fixtures/private_bus/private_bus.h"
#include "support/child_case.h"
#include "support/run_sync.h"

#include <QCoreApplication>
#include <QDir>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

namespace tazu {
namespace {

using test::runSync;

// A private session bus with an unlocked Secret Service daemon on it, both
// started and stopped by this test, so the user's own keyring is never touched.
class PrivateSecretService final {
public:
    PrivateSecretService() = default;
    PrivateSecretService(const PrivateSecretService &) = delete;
    PrivateSecretService &operator=(const PrivateSecretService &) = delete;

    ~PrivateSecretService() {
        for (QProcess *process : {&_keyring, &_bus}) {
            if (process->state() != QProcess::NotRunning) {
                process->kill();
                process->waitForFinished(5000);
            }
        }
    }

    [[nodiscard]] const QString &address() const { return _address; }

    // Empty when the service runs, else why it does not.
    QString start() {
        const QString busProgram = QStandardPaths::findExecutable(QStringLiteral("dbus-daemon"));
        const QString keyringProgram = QStandardPaths::findExecutable(QStringLiteral("gnome-keyring-daemon"));
        if (busProgram.isEmpty() || keyringProgram.isEmpty()) {
            return QStringLiteral("dbus-daemon or gnome-keyring-daemon is not installed "
                                  "(scripts/install-deps.sh --extras)");
        }
        if (!_home.isValid() || !QDir(_home.path()).mkpath(QStringLiteral("run"))
            || !QFile::setPermissions(_home.filePath(QStringLiteral("run")),
                                      QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner)) {
            return QStringLiteral("no private temporary folder");
        }
        // A sealed bus of our own, listening in the test's folder: a daemon it
        // activated would run outside that folder.
        _bus.start(busProgram, {QStringLiteral("--config-file=") + test::sealedBusConfig(),
                                QStringLiteral("--address=unix:dir=") + _home.path(), QStringLiteral("--nofork"),
                                QStringLiteral("--nopidfile"), QStringLiteral("--print-address=1")});
        if (!_bus.waitForStarted(5000) || !_bus.waitForReadyRead(5000)) {
            return QStringLiteral("the private session bus did not start");
        }
        const QByteArray address = _bus.readLine().trimmed();
        _address = QString::fromUtf8(address);

        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), QString::fromUtf8(address));
        env.insert(QStringLiteral("HOME"), _home.path());
        env.insert(QStringLiteral("XDG_DATA_HOME"), _home.filePath(QStringLiteral("data")));
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), _home.filePath(QStringLiteral("run")));
        _keyring.setProcessEnvironment(env);
        _keyring.start(keyringProgram,
                       {QStringLiteral("--foreground"), QStringLiteral("--unlock"), QStringLiteral("--components=secrets")});
        if (!_keyring.waitForStarted(5000)) {
            return QStringLiteral("gnome-keyring-daemon did not start");
        }
        // The password of the test's own login keyring, made on the spot.
        _keyring.write("tazu-test-password");
        _keyring.closeWriteChannel();
        return _waitForName(QString::fromUtf8(address));
    }

private:
    // Waits until the daemon owns its name on the bus.
    QString _waitForName(const QString &address) {
        const QString probe = QStandardPaths::findExecutable(QStringLiteral("dbus-send"));
        if (probe.isEmpty()) {
            return {};
        }
        for (int attempt = 0; attempt < 50; ++attempt) {
            QProcess ask;
            ask.start(probe, {QStringLiteral("--bus=") + address, QStringLiteral("--print-reply"),
                              QStringLiteral("--dest=org.freedesktop.DBus"), QStringLiteral("/org/freedesktop/DBus"),
                              QStringLiteral("org.freedesktop.DBus.NameHasOwner"),
                              QStringLiteral("string:org.freedesktop.secrets")});
            if (!ask.waitForFinished(5000)) {
                ask.kill();
                ask.waitForFinished(1000);
            } else if (ask.readAllStandardOutput().contains("boolean true")) {
                return {};
            }
            if (_keyring.state() == QProcess::NotRunning) {
                return QStringLiteral("gnome-keyring-daemon ended: ") + QString::fromUtf8(_keyring.readAllStandardError());
            }
            QTest::qWait(100);
        }
        return QStringLiteral("gnome-keyring-daemon never took its name on the bus");
    }

    QTemporaryDir _home;
    QString _address;
    QProcess _bus;
    QProcess _keyring;
};

// Set in the child process that talks to the private service. The Secret
// Service client ends its process with SIGTERM when its bus goes away, so
// it runs in a child that is done before the bus is stopped.
constexpr auto kChildMarker = "TAZU_KEYCHAIN_SMOKE_BUS";

// The child's part: write, read, overwrite and delete through qtkeychain.
void exerciseStore() {
    KeychainStore store(QStringLiteral("tazu-test"));
    const QString key = QStringLiteral("tazu.session.v1");
    const QString value = QStringLiteral("{\"username\":\"ирина\",\"token\":\"t\"}");
    // The daemon may need a moment before it serves its collection.
    QString why;
    for (int attempt = 0; attempt < 20; ++attempt) {
        try {
            runSync(store.write(key, value));
            why.clear();
            break;
        } catch (const SecureStoreError &error) {
            why = error.message();
            QTest::qWait(250);
        }
    }
    if (!why.isEmpty()) {
        std::printf("skipped: the Secret Service cannot be used headless: %s\n", qPrintable(why));
        GTEST_SKIP() << qPrintable(why);
    }
    EXPECT_EQ(runSync(store.read(key)), value);
    runSync(store.write(key, QStringLiteral("second")));
    EXPECT_EQ(runSync(store.read(key)), QStringLiteral("second"));
    EXPECT_EQ(runSync(store.read(QStringLiteral("tazu.accounts.v1"))), std::nullopt);
    runSync(store.remove(key));
    EXPECT_EQ(runSync(store.read(key)), std::nullopt);
    // Deleting what is not there is no failure.
    runSync(store.remove(key));
}

TEST(KeychainStore, RealSecretServiceSmoke) {
    if (qEnvironmentVariableIsSet(kChildMarker)) {
        exerciseStore();
        return;
    }
    PrivateSecretService service;
    if (const QString why = service.start(); !why.isEmpty()) {
        std::printf("skipped: %s\n", qPrintable(why));
        GTEST_SKIP() << qPrintable(why);
    }
    QProcessEnvironment added;
    added.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), service.address());
    added.insert(QString::fromLatin1(kChildMarker), QStringLiteral("1"));
    const std::optional<test::ChildRun> child = test::runCaseInChild(added);
    if (!child) {
        std::printf("skipped: the Secret Service did not answer\n");
        GTEST_SKIP() << "the Secret Service did not answer";
    }
    const QString output = QString::fromUtf8(child->output);
    const qsizetype skipped = output.indexOf(QLatin1String("skipped: "));
    if (skipped >= 0) {
        const QString why = output.mid(skipped).section(QLatin1Char('\n'), 0, 0);
        std::printf("%s\n", qPrintable(why));
        GTEST_SKIP() << qPrintable(why);
    }
    EXPECT_EQ(child->exitCode, 0) << qPrintable(output);
    EXPECT_TRUE(output.contains(QLatin1String("[  PASSED  ] 1 test"))) << qPrintable(output);
}

} // namespace
} // namespace tazu
