#pragma once

#include <QByteArray>
#include <QList>

namespace tazu {

// The sounds the program makes by itself, synthesised as small in-memory WAV
// files (mono, 16-bit, 22,050 Hz): no sound files are shipped. Each tone is
// built on its first read and kept for the life of the process.
class CallTones final {
public:
    CallTones() = delete;

    // Ring-back of an outgoing call, meant to be looped.
    [[nodiscard]] static const QByteArray &ringback();
    // The busy tone at the end of a call.
    [[nodiscard]] static const QByteArray &busy();
    // Message sounds.
    [[nodiscard]] static const QByteArray &message();
    [[nodiscard]] static const QByteArray &click();
    [[nodiscard]] static const QByteArray &bell();
    [[nodiscard]] static const QByteArray &drop();
    // Ring tones, each ending in a long silence so that a loop rings in bursts.
    [[nodiscard]] static const QByteArray &digital();
    [[nodiscard]] static const QByteArray &soft();
    [[nodiscard]] static const QByteArray &classic();
    [[nodiscard]] static const QByteArray &incoming();
    // The keyword alarm, at full scale.
    [[nodiscard]] static const QByteArray &siren();

private:
    struct Segment final {
        // Hz; 0 is silence.
        double frequency;
        double seconds;
    };

    [[nodiscard]] static QByteArray _wav(const QList<Segment> &segments, double volume = 0.35);
};

} // namespace tazu
