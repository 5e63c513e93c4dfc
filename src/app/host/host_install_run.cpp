/*
 * Runs an install script on a remote machine and turns the outcome into one result.
 * installOwnServer checks the password and builds the script, then runHostScript starts a thread
 * for the blocking SSH session and awaits its end on the event loop. The thread reaches the log
 * only through calls queued to a local QObject, so decoders, scrubbers and buffer stay on the
 * loop's thread. Its last queued call resumes the coroutine, which joins the thread, drains
 * held-back text and looks for the ready address in the log.
 */
#include "app/host/host_install_run.h"

#include "app/host/host_install_script.h"
#include "app/host/host_log.h"
#include "app/host/host_target.h"
#include "util/completer.h"
#include "util/detached.h"

#include <QObject>

#include <future>
#include <memory>
#include <thread>

namespace tazu {

namespace {

const QString kNoPassword = QStringLiteral("Укажите пароль SSH");
const QString kConnecting = QStringLiteral("Подключаюсь к %1@%2:%3…\n");
const QString kHostKey = QStringLiteral("Ключ сервера (%1): %2\n");
const QString kTimeoutLine = QStringLiteral("\nПревышено время установки (20 мин).\n");
const QString kNotFinished = QStringLiteral("Установка не закончилась за 20 минут");
const QString kExitCode = QStringLiteral("Скрипт завершился с кодом %1");
const QString kNoReadyLine = QStringLiteral("Сервер не сообщил адрес готовности");

// The log side of a run, on the event loop: decodes each stream, scrubs
// and keeps the log.
struct RunLog {
    RunLog(QString password, HostLogOut log) : sink(std::move(password), std::move(log)) {}

    HostLogSink sink;
    // One decoder per stream: the two streams interleave, and a character split in one must not be
    // completed with bytes of the other.
    StreamDecoder out;
    StreamDecoder err;
};

// Takes its arguments by value because it runs detached and outlives the queued call that starts
// it. Each path ends in set_value, since the session's thread blocks until the promise is
// answered.
QCoro::Task<void> decideKey(HostKeyCheck check, QString fingerprint, std::shared_ptr<std::promise<bool>> answer) {
    bool accepted = false;
    try {
        QCoro::Task<bool> asked = check(std::move(fingerprint));
        accepted = co_await std::move(asked);
    } catch (...) {
        // An answer that failed accepts nothing.
        accepted = false;
    }
    answer->set_value(accepted);
}

// Hands what the session's thread sees to the event loop, where `receiver` lives.
class LoopListener final : public HostSessionListener {
public:
    LoopListener(QObject &receiver, RunLog &log, HostKeyCheck check)
        : _receiver(receiver), _log(log), _check(std::move(check)) {}

    // Called on the session's thread: posts the question to the event loop and blocks in get()
    // until it is answered. Calling it on the receiver's own thread would hang, as the queued call
    // could not run.
    bool acceptKey(const QString &type, const QString &fingerprint) override {
        // Shared, so that the promise lives until both the queued call and the detached decision
        // are done with it.
        auto answer = std::make_shared<std::promise<bool>>();
        std::future<bool> decided = answer->get_future();
        RunLog *log = &_log;
        HostKeyCheck check = _check;
        QMetaObject::invokeMethod(
            &_receiver,
            [log, check, type, fingerprint, answer] {
                log->sink.emitText(kHostKey.arg(type, fingerprint));
                startDetached(decideKey(check, fingerprint, answer), QStringLiteral("ключ сервера"));
            },
            Qt::QueuedConnection);
        return decided.get();
    }
    void output(const QByteArray &bytes, bool isStderr) override {
        RunLog *log = &_log;
        QMetaObject::invokeMethod(
            &_receiver,
            [log, bytes, isStderr] {
                log->sink.emitText((isStderr ? log->err : log->out).decode(bytes),
                                   isStderr ? HostStream::err : HostStream::out);
            },
            Qt::QueuedConnection);
    }
    void timedOut() override {
        RunLog *log = &_log;
        QMetaObject::invokeMethod(
            &_receiver, [log] { log->sink.emitText(kTimeoutLine); }, Qt::QueuedConnection);
    }

private:
    QObject &_receiver;
    RunLog &_log;
    HostKeyCheck _check;
};

// Maps a session that ended without an exception. Success needs both status 0 and an address. An
// empty status means the time limit passed, because runHostSession throws for any other end
// without one. Status 2 gives the exit code message even if an address was logged.
HostInstallResult resultOf(const HostSessionEnd &end, const std::optional<QString> &url) {
    if (end.status == 0 && url) {
        return {true, url, std::nullopt};
    }
    if (!end.status) {
        return {false, std::nullopt, kNotFinished};
    }
    if (*end.status != 0) {
        return {false, std::nullopt, kExitCode.arg(*end.status)};
    }
    return {false, std::nullopt, kNoReadyLine};
}

} // namespace

QCoro::Task<HostInstallResult> installOwnServer(HostKeyCheck acceptKey, HostLogOut log, QString password,
                                                HostTarget target) {
    if (password.isEmpty()) {
        co_return HostInstallResult{false, std::nullopt, kNoPassword};
    }
    QString script;
    try {
        // Built before target and password are moved into the run, so a refusal ends here with
        // nothing sent.
        script = buildHostInstallScript(target, password);
    } catch (const TazuError &refused) {
        co_return HostInstallResult{false, std::nullopt, refused.message()};
    }
    // Made before the await: GCC 12 mishandles temporaries inside one.
    QCoro::Task<HostInstallResult> run = runHostScript(std::move(acceptKey), std::move(log), std::move(password),
                                                       std::move(target), std::move(script), HostRunTimings());
    co_return co_await std::move(run);
}

QCoro::Task<HostInstallResult> runHostScript(HostKeyCheck acceptKey, HostLogOut log, QString password,
                                             HostTarget target, QString script, HostRunTimings timings) {
    RunLog runLog(password, std::move(log));
    runLog.sink.emitText(kConnecting.arg(target.user, target.host).arg(target.sshPort));

    // Belongs to the thread that creates it, which is why calls queued to it run on the event
    // loop.
    QObject receiver;
    LoopListener listener(receiver, runLog, std::move(acceptKey));
    const HostSessionTarget where{target.host, target.sshPort, target.user};
    const QByteArray bytes = script.toUtf8();
    // Written by the session's thread and read here only after join(), so end and failure need no
    // lock.
    HostSessionEnd end;
    std::optional<HostRunError> failure;
    Completer<> finished;
    std::thread session([&] {
        // An exception leaving a thread's function would terminate the program, so failures are
        // carried out in a variable. HostRunError is caught first to keep its kind.
        try {
            end = runHostSession(where, password, bytes, timings, listener);
        } catch (const HostRunError &error) {
            failure = error;
        } catch (const std::exception &error) {
            failure = HostRunError(HostRunError::Kind::other, QString::fromUtf8(error.what()));
        }
        // Queued after every piece of output the session posted.
        QMetaObject::invokeMethod(
            &receiver, [finished]() mutable { finished.complete(); }, Qt::QueuedConnection);
    });
    // Once this resumes, the output queued earlier has been handled, and join() waits only for the
    // thread's last instructions.
    co_await finished;
    session.join();

    // Decoders are flushed before the sink, because their last character still has to pass its
    // stream's scrubber.
    runLog.sink.emitText(runLog.out.flush(), HostStream::out);
    runLog.sink.emitText(runLog.err.flush(), HostStream::err);
    runLog.sink.flush();
    if (failure) {
        const QString text = _human(*failure, password);
        runLog.sink.emitText(QLatin1Char('\n') + text + QLatin1Char('\n'));
        runLog.sink.flush();
        co_return HostInstallResult{false, std::nullopt, text};
    }
    // The script prints the address last, so it is still in the buffer after old text was cut from
    // the front.
    co_return resultOf(end, _readyUrl(runLog.sink.buffer()));
}

} // namespace tazu
