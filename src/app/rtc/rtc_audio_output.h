#pragma once

#include <QByteArray>
#include <QString>

#include <map>

struct _GstElement;

namespace tazu::rtc {

// An engine's one path for received audio: a mixer of every input, the
// engine's own echo probe, then the sink. It runs while it has inputs and
// stops with the last one, so that between calls no stream stays open at
// the sound server and no mixer thread runs. An output that cannot open
// drops the audio and says so in one line; the media keep flowing.
class AudioOutput final {
public:
    // `sink` is a launch line; empty for the sound server's. Opens nothing yet.
    explicit AudioOutput(const QString &sink);
    ~AudioOutput();
    AudioOutput(const AudioOutput &) = delete;
    AudioOutput &operator=(const AudioOutput &) = delete;

    // Builds the output without opening it, so that its echo probe exists.
    void prepare();
    // Opens and runs the output; the first input does it too.
    void start();

    // The name microphones' echo cancellers give as their probe; it exists
    // once the output is prepared.
    [[nodiscard]] QByteArray probeName() const { return _probe; }
    // The engine's own sink element, for tests that read what is played;
    // null while the audio goes to a device.
    [[nodiscard]] _GstElement *sink() const;

    // Plays into `device` (takes it, sinking a floating one) from now on, or
    // into the engine's own sink when null; a stopped output opens it when
    // it runs again. The echo probe stays before it.
    void route(_GstElement *device);

    // A new input read from the inter channel it returns; the output runs.
    QByteArray addInput();
    // The output stops with its last input.
    void removeInput(const QByteArray &channel);

    void reportFailure(const QString &reason);

private:
    void _stop();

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
    bool _running = false;
    bool _failed = false;
};

} // namespace tazu::rtc
