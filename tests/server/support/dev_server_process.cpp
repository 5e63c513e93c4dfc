/*
 * Runs the server as a child process and learns from its standard output where it listens. start()
 * leaves the ports and the control token in the members, stop() uses them to ask for faults before
 * it ends the process, and then clears them so that start() can be called again. Problems met
 * while stopping are reported as failures of the running test, not returned.
 */
#include "server/support/dev_server_process.h"

#include "protocol/j.h"
#include "server/support/raw_http.h"

#include <QElapsedTimer>

#include <gtest/gtest.h>

#include <csignal>

#include <sys/prctl.h>

namespace tazu::test {

namespace {

constexpr int kStartLimitMs = 20000;
// Its leak check at exit takes a moment under the sanitizer.
constexpr int kStopLimitMs = 20000;

quint16 portOf(const QString &hostPort) {
    return static_cast<quint16>(hostPort.mid(hostPort.lastIndexOf(QLatin1Char(':')) + 1).toUInt());
}

} // namespace

DevServerProcess::~DevServerProcess() {
    stop();
}

bool DevServerProcess::start(const QString &dataDir, const QStringList &extraArgs) {
    // Port 0 lets the system pick a free one, so servers of parallel test runs don't collide; the
    // real number is read from the output below.
    QStringList args{QStringLiteral("--data"), dataDir, QStringLiteral("--test-control"),
                     QStringLiteral("127.0.0.1:0")};
    args += extraArgs;
    // A test program that dies mid-test takes its server along.
    _process.setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGTERM); });
    _process.start(QStringLiteral(TAZU_DEVSERVER_PATH), args);
    if (!_process.waitForStarted(kStartLimitMs)) {
        return false;
    }
    QElapsedTimer timer;
    timer.start();
    // The control line ends the wait, so the server has to print its listening line no later than
    // that one. After a timeout the process may still be running, and stop() or the destructor
    // ends it.
    while (_controlToken.isEmpty() && timer.elapsed() < kStartLimitMs) {
        // Lines already buffered are taken first. Waiting in slices of 200 ms lets the loop notice
        // early that the process has exited.
        if (!_process.canReadLine() && !_process.waitForReadyRead(200)) {
            if (_process.state() == QProcess::NotRunning) {
                return false;
            }
            continue;
        }
        while (_process.canReadLine()) {
            const QStringList words = QString::fromUtf8(_process.readLine()).trimmed().split(QLatin1Char(' '));
            if (words.size() == 2 && words[0] == QLatin1String("listening")) {
                _port = portOf(words[1]);
            } else if (words.size() == 3 && words[0] == QLatin1String("control")) {
                _controlPort = portOf(words[1]);
                _controlToken = words[2];
            }
        }
    }
    return _port != 0 && !_controlToken.isEmpty();
}

void DevServerProcess::stop() {
    // A second call finds nothing running and only clears the members, so the destructor may
    // follow an explicit stop().
    if (_process.state() != QProcess::NotRunning) {
        // The faults must be asked for before the signal, while the server can still answer.
        _checkFaults();
        _process.terminate();
        if (!_process.waitForFinished(kStopLimitMs)) {
            _process.kill();
            _process.waitForFinished(kStopLimitMs);
            ADD_FAILURE() << "tazu-devserver did not end on SIGTERM within " << kStopLimitMs << " ms";
        } else if (_process.exitStatus() != QProcess::NormalExit || _process.exitCode() != 0) {
            // A leak or a crash on the way out shows here, with the server's own report.
            ADD_FAILURE() << "tazu-devserver ended with status " << _process.exitCode() << ":\n"
                          << errors().toStdString();
        }
    }
    // start() reads output only while the token is empty; a token left over from the last run
    // would make it return at once with old ports.
    _controlToken.clear();
    _port = 0;
    _controlPort = 0;
}

void DevServerProcess::_checkFaults() {
    // Without a token start() never saw the control line, so there is no one to ask.
    if (_controlToken.isEmpty()) {
        return;
    }
    // Blocking calls without an event loop: the test may be tearing down
    // objects whose events must not run now.
    RawHttp control;
    std::optional<RawResponse> reply;
    if (control.open(_controlPort)) {
        control.write("GET /control/faults HTTP/1.1\r\nHost: 127.0.0.1\r\nx-tazu-test: " + _controlToken.toUtf8()
                      + "\r\nContent-Length: 0\r\n\r\n");
        reply = control.response(kStopLimitMs);
    }
    // A failed connection, a timeout and a status other than 200 all end here, so silence is never
    // taken for an absence of faults.
    if (!reply || reply->status != 200) {
        ADD_FAILURE() << "tazu-devserver did not tell its faults:\n" << errors().toStdString();
        return;
    }
    const Json body = Json::parse(reply->body.toStdString(), nullptr, false);
    for (const Json &fault : body.value("faults", Json::array())) {
        ADD_FAILURE() << "tazu-devserver failed unexpectedly: " << fault.dump();
    }
}

QString DevServerProcess::errors() {
    // Reading empties the process's buffer, so the text is gathered in a member and each call
    // returns everything so far, earlier runs on this object included.
    _stderr += QString::fromUtf8(_process.readAllStandardError());
    return _stderr;
}

int DevServerProcess::runToExit(const QStringList &args, QString *stderrText) {
    QProcess process;
    process.start(QStringLiteral(TAZU_DEVSERVER_PATH), args);
    // This is also false when the executable can't be started, so -1 stands for that, for a run
    // past the limit and, below, for a crash. In this branch stderrText is left untouched.
    if (!process.waitForFinished(kStartLimitMs)) {
        process.kill();
        process.waitForFinished();
        return -1;
    }
    if (stderrText) {
        *stderrText = QString::fromUtf8(process.readAllStandardError());
    }
    return process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
}

} // namespace tazu::test
