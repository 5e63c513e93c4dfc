#pragma once

#include <QByteArray>
#include <QCoroTask>
#include <QElapsedTimer>
#include <QList>
#include <QObject>
#include <QString>

#include <chrono>
#include <memory>
#include <optional>

namespace tazu {

class PulseCapture;

// A finished voice note.
struct VoiceRecording final {
    QByteArray bytes;
    QString mime;
    // The recording clock's milliseconds ÷ 1000.
    double seconds = 0;
    // kWaveBars levels of 0..31.
    QByteArray wave;
};

struct VoiceRecorderTimings final {
    // The microphone must deliver its first sound within this.
    std::chrono::milliseconds startLimit{10000};
};

// Records one voice note from the microphone into a private temporary
// folder, samples its level for the record button and the waveform, and
// hands back the file. Made for one recording: start, then stop or cancel,
// then dispose. Held by a shared pointer, which its operations keep.
class VoiceRecorder final : public QObject, public std::enable_shared_from_this<VoiceRecorder> {
    Q_OBJECT

public:
    static constexpr int kWaveBars = 48;
    static constexpr int kWaveTop = 31;

    [[nodiscard]] static std::shared_ptr<VoiceRecorder> make(VoiceRecorderTimings timings = {});
    ~VoiceRecorder() override;

    // A RecorderException with the text for the user, or the platform's error.
    QCoro::Task<void> start();
    // None when the recorder produced no file.
    QCoro::Task<std::optional<VoiceRecording>> stop();
    // Stops and deletes the file.
    QCoro::Task<void> cancel();
    // Releases the recorder; its folder goes with it.
    QCoro::Task<void> dispose();

    [[nodiscard]] std::chrono::milliseconds elapsed() const;
    // The latest level, 0..1.
    [[nodiscard]] double level() const { return _level; }
    [[nodiscard]] const QString &path() const { return _path; }
    [[nodiscard]] const QString &mime() const { return _mime; }

    // 0..1 from a reading in dBFS: -50 and below is 0, 0 and above is 1.
    [[nodiscard]] static double levelOf(double dbfs);
    // kWaveBars peaks of the samples, each round(peak × 31).
    [[nodiscard]] static QByteArray waveOf(const QList<double> &samples);

signals:
    void levelChanged(double level);

private:
    explicit VoiceRecorder(VoiceRecorderTimings timings);

    void _onReading(double dbfs);
    void _stopReadings();

    VoiceRecorderTimings _timings;
    std::unique_ptr<PulseCapture> _recorder;
    QList<double> _samples;
    QElapsedTimer _clock;
    std::optional<qint64> _stoppedAt;
    QMetaObject::Connection _readings;
    QString _path;
    QString _mime = QStringLiteral("audio/mp4");
    double _level = 0;
};

// A new private folder (mode 0700, a unique name) in the temporary
// directory, joined with `name`: other users can neither read the file nor
// plant a link under its name.
[[nodiscard]] QString tempPath(const QString &name);
// Deletes the file and the private folder tempPath made for it; failures
// are ignored, an empty path does nothing.
void deleteTemp(const QString &path);

} // namespace tazu
