#pragma once

#include <QByteArray>
#include <QCoroTask>
#include <QString>

#include <memory>

namespace tazu {

class MpvLoader;

// Plays one sound held in memory (a tone or the user's own file). Each user
// keeps its own instance and awaits `stop` before each `play`.
class TonePlayer {
public:
    virtual ~TonePlayer() = default;

    // Starts the bytes at `volume` (0..1), over and over when `loop`, and
    // returns at once. It replaces whatever this instance played before.
    // Failures are printed, never thrown: a sound is not worth an error.
    virtual void play(QByteArray bytes, double volume, bool loop = false) = 0;
    // Stops and releases what plays; completes once it is gone.
    [[nodiscard]] virtual QCoro::Task<void> stop() = 0;
};

// A player on libmpv from `loader` (the program's one). `audioOutput` is
// libmpv's audio output, empty for its default.
[[nodiscard]] std::unique_ptr<TonePlayer> createTonePlayer(MpvLoader &loader, const QString &audioOutput = {});

} // namespace tazu
