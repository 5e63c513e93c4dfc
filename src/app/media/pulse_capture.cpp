/*
 * Records the microphone by running two programs side by side and carrying the sound between them.
 * Blocks of PCM arrive in _onSound, which writes them to the encoder's input, marks the first
 * sound and feeds the level meter. start() brings up the encoder before the capture, and stop()
 * ends them in the opposite order so the tail still reaches the file. The waits are coroutines
 * during which the object may be destroyed, so the code holds QPointers and looks at them after
 * resuming.
 */
#include "app/media/pulse_capture.h"

#include "util/completer.h"
#include "util/error.h"

#include <QPointer>
#include <QProcess>
#include <QTimer>
#include <QtEndian>

#include <cmath>
#include <cstdlib>
#include <exception>
#include <limits>

namespace tazu {

namespace {

const QString kCaptureProgram = QStringLiteral("parecord");
const QString kEncoderProgram = QStringLiteral("ffmpeg");
// A capture told to end has this long before it is killed.
constexpr std::chrono::milliseconds kEndLimit{3000};
// The encoder finishes the file's tail within this.
constexpr std::chrono::milliseconds kEncodeLimit{30000};
// The largest magnitude of a 16-bit sample, that of -32768, which gives 0 dBFS.
constexpr double kFullScale = 32768.0;

QString notStarted(const QString &program) {
    return QStringLiteral("не запускается %1").arg(program);
}

// Starts the program; fails when it cannot be started (or is destroyed first).
QCoro::Task<void> launched(QPointer<QProcess> process, QString program, QStringList arguments) {
    Completer<void> done;
    // Connected before start(), since a failure to start may be reported from inside that call.
    const auto onStarted = QObject::connect(process, &QProcess::started, [done]() mutable { done.complete(); });
    const auto onError = QObject::connect(process, &QProcess::errorOccurred,
                                          [done, program](QProcess::ProcessError error) mutable {
                                              if (error == QProcess::FailedToStart) {
                                                  done.fail(std::make_exception_ptr(TazuError(notStarted(program))));
                                              }
                                          });
    const auto onGone = QObject::connect(process, &QObject::destroyed, [done, program]() mutable {
        done.fail(std::make_exception_ptr(TazuError(notStarted(program))));
    });
    process->start(program, arguments);
    // Kept instead of thrown at once, so the connections are cut on both paths and a later crash
    // or deletion of the process no longer reaches this completer.
    std::exception_ptr failure;
    try {
        co_await done;
    } catch (...) {
        failure = std::current_exception();
    }
    QObject::disconnect(onStarted);
    QObject::disconnect(onError);
    QObject::disconnect(onGone);
    if (failure) {
        std::rethrow_exception(failure);
    }
}

// Completes once the process no longer runs, is gone, or `limit` passed.
QCoro::Task<void> ended(QPointer<QProcess> process, std::chrono::milliseconds limit) {
    if (!process || process->state() == QProcess::NotRunning) {
        co_return;
    }
    Completer<void> done;
    const auto onFinished = QObject::connect(process, &QProcess::finished, [done]() mutable { done.complete(); });
    const auto onGone = QObject::connect(process, &QObject::destroyed, [done]() mutable { done.complete(); });
    QTimer timer;
    timer.setSingleShot(true);
    QObject::connect(&timer, &QTimer::timeout, [done]() mutable { done.complete(); });
    timer.start(limit);
    // Whichever comes first resumes here; callers read the process state to learn whether the
    // limit passed.
    co_await done;
    QObject::disconnect(onFinished);
    QObject::disconnect(onGone);
}

// Kills the process unless it already ended, and waits until it is gone.
QCoro::Task<void> killed(QPointer<QProcess> process) {
    if (process && process->state() != QProcess::NotRunning) {
        process->kill();
        co_await ended(process, kEndLimit);
    }
}

// A process that is still starting counts as not running.
bool running(const QProcess *process) {
    return process && process->state() == QProcess::Running;
}

} // namespace

// Shared by start() and the signal handlers, so the completer lives on when the object is deleted
// during the wait.
struct PulseCapture::Run final {
    Completer<bool> firstSound;
};

PulseCapture::PulseCapture(QObject *parent) : QObject(parent) {}

PulseCapture::~PulseCapture() {
    // QProcess kills and reaps its program when destroyed.
    delete _capture;
    delete _encoder;
}

QCoro::Task<bool> PulseCapture::start(QString path, Format format, std::chrono::milliseconds limit) {
    QPointer<PulseCapture> self(this);
    _run = std::make_shared<Run>();
    const std::shared_ptr<Run> run = _run;
    // At 44100 Hz and 60 ms this is 44100 * 60 / 1000 = 2646 samples for each level.
    _samplesPerReading = qint64(format.sampleRate) * kReadingInterval.count() / 1000;
    const QString rate = QString::number(format.sampleRate);

    _encoder = new QProcess(this);
    _encoder->setStandardOutputFile(QProcess::nullDevice());
    _encoder->setStandardErrorFile(QProcess::nullDevice());
    // The options before -i describe the headerless input, which carries no rate or channel count
    // itself; those after it shape the output. -y overwrites a file already at the path.
    QStringList encode{QStringLiteral("-hide_banner"), QStringLiteral("-loglevel"), QStringLiteral("error"),
                       QStringLiteral("-y"),           QStringLiteral("-f"),        QStringLiteral("s16le"),
                       QStringLiteral("-ar"),          rate,                        QStringLiteral("-ac"),
                       QStringLiteral("1"),            QStringLiteral("-i"),        QStringLiteral("pipe:0")};
    encode << format.codec << QStringLiteral("-ar") << rate << QStringLiteral("-ac") << QStringLiteral("1") << path;
    // The encoder must run before any sound comes, because _onSound writes a block only to a
    // running encoder.
    co_await launched(_encoder, kEncoderProgram, encode);
    if (!self) {
        co_return false;
    }

    _capture = new QProcess(this);
    _capture->setStandardInputFile(QProcess::nullDevice());
    _capture->setStandardErrorFile(QProcess::nullDevice());
    connect(_capture, &QProcess::readyReadStandardOutput, this, &PulseCapture::_onSound);
    // A capture that ends at once counts as started; the caller sees it is not recording.
    connect(_capture, &QProcess::finished, this, [run] { run->firstSound.complete(true); });
    const QStringList capture{QStringLiteral("--raw"), QStringLiteral("--format=s16le"),
                              QStringLiteral("--rate=") + rate, QStringLiteral("--channels=1"),
                              // Without it parecord hands out sound in large late blocks.
                              QStringLiteral("--latency-msec=20")};
    std::exception_ptr failure;
    try {
        co_await launched(_capture, kCaptureProgram, capture);
    } catch (...) {
        // A handler cannot contain co_await, so the error is carried out of it and the encoder is
        // killed below before it is rethrown.
        failure = std::current_exception();
    }
    if (!self) {
        co_return false;
    }
    if (failure) {
        co_await killed(_encoder);
        std::rethrow_exception(failure);
    }

    // The limit counts from the moment the capture runs, not from the call of start().
    QTimer deadline;
    deadline.setSingleShot(true);
    connect(&deadline, &QTimer::timeout, [run] { run->firstSound.complete(false); });
    deadline.start(limit);
    const bool came = co_await run->firstSound.future();
    if (!self) {
        co_return false;
    }
    if (!came) {
        co_await cancel();
    }
    co_return came;
}

bool PulseCapture::isRecording() const {
    return running(_capture) && running(_encoder);
}

void PulseCapture::_onSound() {
    const QByteArray pcm = _capture->readAllStandardOutput();
    if (pcm.isEmpty()) {
        return;
    }
    if (running(_encoder)) {
        _encoder->write(pcm);
    }
    if (_run) {
        _run->firstSound.complete(true);
    }
    _measure(pcm);
}

void PulseCapture::_measure(const QByteArray &pcm) {
    // Blocks may split a sample: its first byte waits for the next block.
    const QByteArray bytes = _odd + pcm;
    // Rounds down to whole samples: 5 bytes give 4 to read now and 1 kept in _odd.
    const qsizetype whole = bytes.size() / 2 * 2;
    _odd = bytes.mid(whole);
    for (qsizetype i = 0; i < whole; i += 2) {
        const int sample = qFromLittleEndian<qint16>(bytes.constData() + i);
        // The peak is an int because the magnitude of -32768 does not fit in a signed 16-bit
        // value.
        _peak = std::max(_peak, std::abs(sample));
        if (++_inReading >= _samplesPerReading) {
            // A peak of 16384 gives 20 * log10(0.5), about -6 dBFS; silence is set apart because
            // log10(0) has no finite value.
            const double dbfs = _peak == 0 ? -std::numeric_limits<double>::infinity()
                                           : 20.0 * std::log10(_peak / kFullScale);
            _inReading = 0;
            _peak = 0;
            emit level(dbfs);
        }
    }
}

QCoro::Task<bool> PulseCapture::stop() {
    QPointer<PulseCapture> self(this);
    const QPointer<QProcess> capture = _capture;
    const QPointer<QProcess> encoder = _encoder;
    if (running(capture)) {
        // A polite end first, so parecord can hand over what it still holds; it is killed only if
        // it has not ended within the limit.
        capture->terminate();
        co_await ended(capture, kEndLimit);
        co_await killed(capture);
    }
    if (!self || !encoder) {
        co_return false;
    }
    if (capture) {
        // What parecord wrote last goes to the file as well.
        const QByteArray rest = capture->readAllStandardOutput();
        if (!rest.isEmpty() && running(encoder)) {
            encoder->write(rest);
        }
    }
    // End of input is what makes ffmpeg write the rest and close the file; without it the wait
    // below would run into its limit.
    encoder->closeWriteChannel();
    co_await ended(encoder, kEncodeLimit);
    if (!self || !encoder) {
        co_return false;
    }
    // An encoder that has to be killed leaves an unfinished file, so this counts as failure.
    if (encoder->state() != QProcess::NotRunning) {
        co_await killed(encoder);
        co_return false;
    }
    co_return encoder->exitStatus() == QProcess::NormalExit && encoder->exitCode() == 0;
}

QCoro::Task<void> PulseCapture::cancel() {
    // Copied first: after a wait the object may be gone and its members with it. The file written
    // so far is left in place.
    const QPointer<QProcess> capture = _capture;
    const QPointer<QProcess> encoder = _encoder;
    co_await killed(capture);
    co_await killed(encoder);
}

} // namespace tazu
