#pragma once

#include <QCoroTask>
#include <QString>

#include <optional>

namespace tazu {

// What a probe of the system's audio found.
struct AudioCheck final {
    // "running", "unknown" or another state of the audio service.
    QString service;
    // "ok", "none", "service" or another state of the output.
    QString output;
    // "ok", "none", "busy", "denied", "service" or a platform error code.
    QString mic;
    std::optional<QString> micId;
    std::optional<QString> outputId;
    // The audio system does not answer.
    bool hung = false;

    [[nodiscard]] bool dead() const;
    [[nodiscard]] bool micOk() const;
    // Why audio as a whole does not work.
    [[nodiscard]] QString deadText() const;
    // Why the microphone does not work; none when it does.
    [[nodiscard]] std::optional<QString> micText() const;
    // Why the peer would not be heard; none when nothing is missing.
    [[nodiscard]] std::optional<QString> outputText() const;
    // One line for diagnostics.
    [[nodiscard]] QString toString() const;
};

// Probes the audio before a call, a device switch or a voice recording.
// The desktop's audio server cannot be inspected here, so every check
// reports working audio.
class AudioGuard final {
public:
    AudioGuard() = delete;

    // `mic` is the microphone the caller means to use; none for the default.
    [[nodiscard]] static QCoro::Task<AudioCheck> check(std::optional<QString> mic = std::nullopt);
    // Whether tones may be played.
    [[nodiscard]] static QCoro::Task<bool> serviceRunning();
};

// The platform's answer about camera and microphone access ("granted" when
// allowed); none where the platform has no such answer, as here.
[[nodiscard]] QCoro::Task<std::optional<QString>> mediaPermission();

} // namespace tazu
