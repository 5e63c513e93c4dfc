#pragma once

#include <QProcess>
#include <QString>
#include <QStringList>

namespace tazu::test {

// One tazu-devserver process with its test control surface on, started
// on a data folder the caller owns (so a restart finds its data again).
class DevServerProcess final {
public:
    DevServerProcess() = default;
    ~DevServerProcess();
    DevServerProcess(const DevServerProcess &) = delete;
    DevServerProcess &operator=(const DevServerProcess &) = delete;

    // Starts and reads the printed ports; false when the server did not come up.
    [[nodiscard]] bool start(const QString &dataDir, const QStringList &extraArgs = {});
    // Fails the running test for each exception the server met that no
    // handler meant (in a request, a frame or a timed task), then ends it.
    void stop();

    [[nodiscard]] quint16 port() const { return _port; }
    [[nodiscard]] quint16 controlPort() const { return _controlPort; }
    [[nodiscard]] const QString &controlToken() const { return _controlToken; }
    [[nodiscard]] qint64 pid() const { return _process.processId(); }
    // What the server printed on stderr so far.
    [[nodiscard]] QString errors();
    // Runs the executable with these arguments to its end: its exit code.
    [[nodiscard]] static int runToExit(const QStringList &args, QString *stderrText);

private:
    void _checkFaults();

    QProcess _process;
    quint16 _port = 0;
    quint16 _controlPort = 0;
    QString _controlToken;
    QString _stderr;
};

} // namespace tazu::test
