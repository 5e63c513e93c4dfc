/*
 * Synthesises the call and message tones and wraps them as WAV. Each getter lists its sound as
 * frequency and duration pairs, with helpers for repeats and warbles, and has `_wav` render it
 * once into a local static. Segments are rendered independently, each starting at phase zero and
 * fading at both ends, so neighbours meet near silence instead of clicking.
 */
#include "app/sound/call_tones.h"

#include <QtEndian>

#include <algorithm>
#include <cmath>
#include <numbers>

// This unit is compiled with -ffp-contract=off: a fused multiply-add would
// round differently and move samples, and the tones' bytes are fixed.

namespace tazu {

namespace {

constexpr int kRate = 22050;
constexpr int kBytesPerSample = 2;
constexpr int kHeaderBytes = 44;
// Every sounding segment rises and falls linearly over this many seconds.
constexpr double kFadeSeconds = 0.012;
constexpr double kToneFullScale = 32767;

// The type decides how many bytes are written, so header fields name it explicitly: a bare 16
// would be an int and take four bytes instead of two.
template<typename T>
void putLittle(QByteArray &out, T value) {
    char bytes[sizeof(T)];
    qToLittleEndian(value, bytes);
    out.append(bytes, sizeof(T));
}

// The samples of one segment, appended as signed 16-bit little-endian.
void appendSegment(QByteArray &out, double frequency, double seconds, double volume) {
    // Rounded to whole samples: 0.025 s is 551.25, so 551 are made.
    const auto count = static_cast<qint64>(std::round(seconds * kRate));
    for (qint64 j = 0; j < count; ++j) {
        double sample = 0;
        if (frequency != 0) {
            const double t = static_cast<double>(j) / kRate;
            // The smaller of the time since the start and the time to the end sets the ramp. The
            // 0.03 s click rises for 12 ms, holds for 6 and falls for 12; a segment under 24 ms
            // would never reach full volume.
            const double fade = std::min(1.0, std::min(t, seconds - t) / kFadeSeconds);
            sample = std::round(std::sin(2 * std::numbers::pi * frequency * t) * volume * fade * kToneFullScale);
            sample = std::clamp(sample, -kToneFullScale, kToneFullScale);
        }
        putLittle(out, static_cast<qint16>(sample));
    }
}

} // namespace

QByteArray CallTones::_wav(const QList<Segment> &segments, double volume) {
    QByteArray samples;
    for (const Segment &segment : segments) {
        appendSegment(samples, segment.frequency, segment.seconds, volume);
    }
    const auto dataSize = static_cast<quint32>(samples.size());
    QByteArray wav;
    wav.reserve(kHeaderBytes + samples.size());
    wav.append("RIFF");
    // RIFF counts what follows its first 8 bytes: the other 36 of the header plus the data. The 5
    // s ring-back has 110,250 samples, so 220,500 bytes of data and 220,536 here.
    putLittle<quint32>(wav, dataSize + 36);
    wav.append("WAVE");
    wav.append("fmt ");
    // The length of the format fields that follow, up to "data".
    putLittle<quint32>(wav, 16);
    putLittle<quint16>(wav, 1); // PCM
    putLittle<quint16>(wav, 1); // mono
    putLittle<quint32>(wav, kRate);
    // Bytes per second, 44,100; the next two fields are the bytes per sample frame and the bits
    // per sample.
    putLittle<quint32>(wav, kRate * kBytesPerSample);
    putLittle<quint16>(wav, kBytesPerSample);
    putLittle<quint16>(wav, 16);
    wav.append("data");
    putLittle<quint32>(wav, dataSize);
    wav.append(samples);
    return wav;
}

namespace {

template<typename S>
QList<S> repeated(const QList<S> &group, int times) {
    QList<S> out;
    for (int i = 0; i < times; ++i) {
        out << group;
    }
    return out;
}

// `count` segments of `seconds` each, alternating between two frequencies.
template<typename S>
QList<S> alternating(double first, double second, double seconds, int count) {
    QList<S> out;
    for (int i = 0; i < count; ++i) {
        out << S{i % 2 == 0 ? first : second, seconds};
    }
    return out;
}

} // namespace

const QByteArray &CallTones::ringback() {
    static const QByteArray tone = _wav({{425, 1.0}, {0, 4.0}});
    return tone;
}

const QByteArray &CallTones::busy() {
    // Ends on a pause as long as its tone, so the beat stays even when looped.
    static const QByteArray tone = _wav(repeated<Segment>({{425, 0.35}, {0, 0.35}}, 3));
    return tone;
}

const QByteArray &CallTones::message() {
    static const QByteArray tone = _wav({{880, 0.07}, {0, 0.03}, {1318.5, 0.11}}, 0.22);
    return tone;
}

const QByteArray &CallTones::digital() {
    static const QByteArray tone =
        _wav(repeated<Segment>({{1200, 0.08}, {0, 0.06}}, 4) << Segment{0, 1.2}, 0.3);
    return tone;
}

const QByteArray &CallTones::soft() {
    static const QByteArray tone =
        _wav({{523.25, 0.24}, {659.25, 0.24}, {783.99, 0.24}, {1046.5, 0.4}, {0, 1.6}}, 0.28);
    return tone;
}

const QByteArray &CallTones::classic() {
    static const QByteArray tone =
        _wav(repeated(alternating<Segment>(440, 480, 0.025, 16) << Segment{0, 0.2}, 2) << Segment{0, 1.8});
    return tone;
}

const QByteArray &CallTones::incoming() {
    static const QByteArray tone =
        _wav(repeated<Segment>({{659.25, 0.16}, {783.99, 0.16}, {987.77, 0.22}, {0, 0.18}}, 2) << Segment{0, 1.6});
    return tone;
}

const QByteArray &CallTones::click() {
    static const QByteArray tone = _wav({{2093, 0.03}}, 0.25);
    return tone;
}

const QByteArray &CallTones::bell() {
    static const QByteArray tone = _wav({{1046.5, 0.06}, {1318.51, 0.06}, {1567.98, 0.16}}, 0.2);
    return tone;
}

const QByteArray &CallTones::drop() {
    static const QByteArray tone = _wav({{1568, 0.05}, {1174.66, 0.09}}, 0.22);
    return tone;
}

const QByteArray &CallTones::siren() {
    // Ten segments make 5.5 s, an even number, so a loop goes on alternating from 1100 back to 700
    // Hz.
    static const QByteArray tone = _wav(alternating<Segment>(700, 1100, 0.55, 10), 1.0);
    return tone;
}

} // namespace tazu
