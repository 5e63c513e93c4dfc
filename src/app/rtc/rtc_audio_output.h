#pragma once

#include <QByteArray>
#include <QString>

#include <map>

struct _GstElement;

namespace tazu::rtc {

// An engine's one path for received audio: a mixer of every input, the
// engine's own echo probe, then the sink. An output that cannot open
// drops the audio and says so in one line; the media keep flowing.
class AudioOutput final {
public:
    // `sink` is a launch line; empty for the desktop's. Opens nothing yet.
    explicit AudioOutput(const QString &sink);
    ~AudioOutput();
    AudioOutput(const AudioOutput &) = delete;
    AudioOutput &operator=(const AudioOutput &) = delete;

    // Opens the output; the first input opens it too.
    void start();

    // The name microphones' echo cancellers give as their probe; it exists
    // once the output started.
    [[nodiscard]] QByteArray probeName() const { return _probe; }
    // The engine's own sink element, for tests that read what is played;
    // null while the audio goes to a device.
    [[nodiscard]] _GstElement *sink() const;

    // Plays into `device` (takes it, sinking a floating one) from now on, or
    // into the engine's own sink when null. The echo probe stays before it.
    void route(_GstElement *device);

    // A new input read from the inter channel it returns.
    QByteArray addInput();
    void removeInput(const QByteArray &channel);

    void reportFailure(const QString &reason);

private:
    QByteArray _probe;
    QByteArray _sinkLine;
    _GstElement *_pipeline = nullptr;
    _GstElement *_mixer = nullptr;
    struct Input {
        _GstElement *source;
        _GstElement *convert;
        _GstElement *resample;
    };
    std::map<QByteArray, Input> _inputs;
    bool _failed = false;
};

} // namespace tazu::rtc
