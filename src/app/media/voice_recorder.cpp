#include "app/media/voice_recorder.h"

#include "app/media/audio_guard.h"
#include "app/media/pulse_capture.h"
#include "app/media/recorder_exception.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPointer>

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace tazu {

namespace {

const QString kNoPermission = QStringLiteral("Нет доступа к микрофону — разрешите его в настройках");
const QString kNoAnswer =
    QStringLiteral("Микрофон не отвечает. Проверьте, не занят ли он другой программой, и попробуйте ещё раз");
const QString kNotOn = QStringLiteral("Микрофон не включился — запись не пошла. Попробуйте ещё раз");
const QString kNoTempFolder = QStringLiteral("не удалось создать временную папку");
// The private folders' names start with this; deleteTemp removes no other folder.
const QString kFolderPrefix = QStringLiteral("tazu_voice-");
constexpr double kFloorDb = -50.0;

struct Choice final {
    PulseCapture::Format format;
    QString extension;
    QString mime;
};

// AAC-LC 48 kbit/s 44.1 kHz mono in ".m4a"; Opus at 48 kHz in ".ogg" where AAC-LC is missing.
Choice formatFor(bool aac) {
    if (aac) {
        return {{44100,
                 {QStringLiteral("-c:a"), QStringLiteral("aac"), QStringLiteral("-profile:a"),
                  QStringLiteral("aac_low"), QStringLiteral("-b:a"), QStringLiteral("48k")}},
                QStringLiteral("m4a"),
                QStringLiteral("audio/mp4")};
    }
    return {{48000, {QStringLiteral("-c:a"), QStringLiteral("libopus"), QStringLiteral("-b:a"), QStringLiteral("48k")}},
            QStringLiteral("ogg"),
            QStringLiteral("audio/ogg")};
}

} // namespace

QString tempPath(const QString &name) {
    QByteArray pattern = QDir(QDir::tempPath()).filePath(kFolderPrefix + QStringLiteral("XXXXXX")).toLocal8Bit();
    // mkdtemp makes the folder with mode 0700 under a name nobody can guess.
    if (!::mkdtemp(pattern.data())) {
        throw TazuError(kNoTempFolder);
    }
    return QDir(QString::fromLocal8Bit(pattern)).filePath(name);
}

void deleteTemp(const QString &path) {
    if (path.isEmpty()) {
        return;
    }
    QFile::remove(path);
    const QFileInfo folder(QFileInfo(path).absolutePath());
    if (folder.fileName().startsWith(kFolderPrefix)) {
        // Only when empty: a folder of this name that holds other files stays.
        QDir().rmdir(folder.absoluteFilePath());
    }
}

std::shared_ptr<VoiceRecorder> VoiceRecorder::make(VoiceRecorderTimings timings) {
    return std::shared_ptr<VoiceRecorder>(new VoiceRecorder(timings));
}

VoiceRecorder::VoiceRecorder(VoiceRecorderTimings timings)
    : _timings(timings), _recorder(std::make_unique<PulseCapture>()) {}

VoiceRecorder::~VoiceRecorder() {
    _recorder.reset();
    deleteTemp(_path);
}

double VoiceRecorder::levelOf(double dbfs) {
    if (std::isnan(dbfs)) {
        return 0;
    }
    return std::clamp((dbfs - kFloorDb) / -kFloorDb, 0.0, 1.0);
}

QByteArray VoiceRecorder::waveOf(const QList<double> &samples) {
    QByteArray wave(kWaveBars, '\0');
    const qsizetype n = samples.size();
    if (n == 0) {
        return wave;
    }
    for (int i = 0; i < kWaveBars; ++i) {
        const qsizetype start = i * n / kWaveBars;
        const qsizetype end = std::clamp<qsizetype>(((i + 1) * n + kWaveBars - 1) / kWaveBars, start + 1, n);
        double peak = 0;
        for (qsizetype k = start; k < end; ++k) {
            peak = std::max(peak, samples[k]);
        }
        // std::round takes halves away from zero.
        wave[i] = static_cast<char>(std::round(std::min(peak, 1.0) * kWaveTop));
    }
    return wave;
}

QCoro::Task<void> VoiceRecorder::start() {
    const std::shared_ptr<VoiceRecorder> self = shared_from_this();
    const AudioCheck check = co_await AudioGuard::check();
    if (!check.micOk()) {
        throw RecorderException(check.micText().value_or(kNotOn));
    }
    if (!PulseCapture::hasPermission()) {
        throw RecorderException(kNoPermission);
    }
    const Choice choice = formatFor(PulseCapture::aacSupported());
    _mime = choice.mime;
    _path = tempPath(QStringLiteral("tazu_voice_%1.%2")
                         .arg(QDateTime::currentMSecsSinceEpoch())
                         .arg(choice.extension));
    const bool started = co_await _recorder->start(_path, choice.format, _timings.startLimit);
    if (!started) {
        throw RecorderException(kNoAnswer);
    }
    if (!_recorder->isRecording()) {
        throw RecorderException(kNotOn);
    }
    _samples.clear();
    _stoppedAt.reset();
    _clock.start();
    _readings = connect(_recorder.get(), &PulseCapture::level, this, &VoiceRecorder::_onReading);
}

void VoiceRecorder::_onReading(double dbfs) {
    _level = levelOf(dbfs);
    _samples.append(_level);
    emit levelChanged(_level);
}

void VoiceRecorder::_stopReadings() {
    if (_clock.isValid() && !_stoppedAt) {
        _stoppedAt = _clock.elapsed();
    }
    disconnect(_readings);
}

std::chrono::milliseconds VoiceRecorder::elapsed() const {
    if (!_clock.isValid()) {
        return std::chrono::milliseconds(0);
    }
    return std::chrono::milliseconds(_stoppedAt.value_or(_clock.elapsed()));
}

QCoro::Task<std::optional<VoiceRecording>> VoiceRecorder::stop() {
    const std::shared_ptr<VoiceRecorder> self = shared_from_this();
    _stopReadings();
    const bool written = co_await _recorder->stop();
    const QString path = std::exchange(_path, QString());
    std::optional<VoiceRecording> recording;
    QFile file(path);
    if (written && !path.isEmpty() && file.open(QIODevice::ReadOnly)) {
        QByteArray bytes = file.readAll();
        if (!bytes.isEmpty()) {
            recording = VoiceRecording{std::move(bytes), _mime, double(elapsed().count()) / 1000.0, waveOf(_samples)};
        }
    }
    file.close();
    deleteTemp(path);
    co_return recording;
}

QCoro::Task<void> VoiceRecorder::cancel() {
    const std::shared_ptr<VoiceRecorder> self = shared_from_this();
    _stopReadings();
    co_await _recorder->cancel();
    deleteTemp(std::exchange(_path, QString()));
}

QCoro::Task<void> VoiceRecorder::dispose() {
    // Nothing of the platform's outlives a cancel: no program, no file, no folder.
    co_await cancel();
}

} // namespace tazu
