#pragma once

#include <QCoroTask>
#include <QObject>
#include <QString>

#include <chrono>
#include <memory>

class QProcess;

namespace tazu {

// The desktop's audio recorder: `parecord` reads the default microphone as
// raw 16-bit mono PCM, this object measures it and passes it on to `ffmpeg`,
// which encodes the file. Both run from argument lists, never a shell.
// Destroying it kills whatever still runs.
class PulseCapture final : public QObject {
    Q_OBJECT

public:
    // What the encoder writes.
    struct Format final {
        int sampleRate = 44100;
        // ffmpeg's encoder and its options.
        QStringList codec;
    };
    static constexpr std::chrono::milliseconds kReadingInterval{60};

    explicit PulseCapture(QObject *parent = nullptr);
    ~PulseCapture() override;

    // The desktop asks no permission and ffmpeg always has its AAC encoder.
    [[nodiscard]] static bool hasPermission() { return true; }
    [[nodiscard]] static bool aacSupported() { return true; }

    // Starts the encoder into `path` and the capture; completes once the
    // first sound arrived or the capture ended (true), or with false when
    // nothing came within `limit`, after both were killed. A program that
    // does not start is a TazuError.
    QCoro::Task<bool> start(QString path, Format format, std::chrono::milliseconds limit);
    // Both programs run.
    [[nodiscard]] bool isRecording() const;
    // Ends the capture, encodes what remains and waits for the encoder:
    // true when it finished the file.
    QCoro::Task<bool> stop();
    // Kills both and waits until they are gone.
    QCoro::Task<void> cancel();

signals:
    // The peak of every 60 ms of sound, in dBFS (-inf for silence).
    void level(double dbfs);

private:
    struct Run;

    void _onSound();
    void _measure(const QByteArray &pcm);

    std::shared_ptr<Run> _run;
    QProcess *_capture = nullptr;
    QProcess *_encoder = nullptr;
    qint64 _samplesPerReading = 0;
    qint64 _inReading = 0;
    int _peak = 0;
    QByteArray _odd;
};

} // namespace tazu
