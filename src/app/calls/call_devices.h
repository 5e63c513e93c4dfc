#pragma once

#include "app/calls/call_timings.h"
#include "app/media/audio_guard.h"
#include "app/rtc/rtc_types.h"
#include "util/completer.h"

#include <QCoroTask>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>

#include <memory>
#include <optional>

namespace tazu {

class CallClient;
class CallMedia;
class CallRecovery;
class CallState;
class RtcEngine;
class RtcMediaStream;
class RtcMediaTrack;
struct CallSession;

// The devices panel's list, or why there is none (the list is then empty).
struct CallDeviceList final {
    QList<RtcDevice> devices;
    std::optional<QString> problem;
};

// The call's microphone and camera: the audio check, opening the chosen
// devices, and the call screen's device controls. Failures show as the
// session's texts, never as errors.
class CallDevices final : public QObject {
    Q_OBJECT

public:
    using Session = std::shared_ptr<CallSession>;

    CallDevices(CallClient &client, RtcEngine &rtc, CallState &state, CallMedia &media, CallRecovery &recovery,
                CallTimings timings);

    // The sound service and microphone `mic` (none: the stored one), with
    // the slow hint on the session while it takes long.
    QCoro::Task<AudioCheck> checkAudio(Session session, std::optional<QString> mic = std::nullopt);
    // The check into `done`, for an answer that comes later.
    QCoro::Task<void> runCheck(Session session, Completer<AudioCheck> done);
    // Opens the microphone and the camera, waiting at most `waitMs`; the
    // tracks of a slower opening join later.
    QCoro::Task<void> open(Session session, AudioCheck check, bool cameraWanted, int waitMs);

    QCoro::Task<void> toggleMic();
    QCoro::Task<void> toggleCam();
    QCoro::Task<void> flipCamera();
    QCoro::Task<void> selectMic(std::optional<QString> id);
    QCoro::Task<void> selectCamera(std::optional<QString> id, bool remember);
    QCoro::Task<CallDeviceList> list();

private:
    friend struct CallManagerProbe;

    // A camera and a microphone to open; none for the system's.
    struct ChosenDevices {
        std::optional<QString> camId;
        std::optional<QString> micId;
    };
    QCoro::Task<void> _startDevices(Session session, AudioCheck check, bool cameraWanted);
    QCoro::Task<ChosenDevices> _chosenDevices(Session session, bool audio, bool video,
                                              std::optional<AudioCheck> check);
    QCoro::Task<void> _acquire(Session session, bool video, std::optional<QString> camId, bool audio,
                               std::optional<QString> micId);
    QCoro::Task<std::shared_ptr<RtcMediaStream>> _getMedia(bool audio, bool video, std::optional<QString> mic,
                                                           std::optional<QString> cam);
    [[nodiscard]] RtcCaptureRequest _request(bool audio, bool video, std::optional<QString> mic,
                                             std::optional<QString> cam) const;
    // `camOn` false adopts a camera that stays off.
    bool _adopt(const Session &session, const std::shared_ptr<RtcMediaStream> &stream,
                const std::optional<QString> &micId, const std::optional<QString> &camId, bool camOn = true);
    void _setMic(const Session &session, const std::shared_ptr<RtcMediaTrack> &track, std::optional<QString> id);
    void _setCam(const Session &session, const std::shared_ptr<RtcMediaTrack> &track, std::optional<QString> id,
                 bool on);
    QCoro::Task<void> _retryMic(Session session);
    QCoro::Task<void> _switchMic(Session session, std::optional<QString> id);
    // Opens camera `id` in place of the current one; `turnOn` for the camera
    // button, which opens a camera chosen while it was off.
    // False when the camera asked for is not there.
    QCoro::Task<bool> _switchCamera(Session session, std::optional<QString> id, bool turnOn);
    // The notice, and the same word in passing: the panel may hide the notice.
    void _cameraFailed(const Session &session, QString text);
    void _cameraOff(const Session &session);
    QCoro::Task<void> _enableCamera(Session session);
    QCoro::Task<void> _countCameras(Session session);
    // The engine's devices within `ms`; an error on a failure or time-out.
    QCoro::Task<QList<RtcDevice>> _listDevices(int ms);
    // The cameras' ids; empty when listing fails.
    QCoro::Task<QStringList> _cameraIds();
    // The camera after `current` in `cameras`, the first when it is not listed.
    [[nodiscard]] static QString _nextCamera(const QStringList &cameras, const std::optional<QString> &current);
    // What a capture error's text means for the user.
    [[nodiscard]] static bool _denied(const QString &error);
    [[nodiscard]] static QString _micText(const QString &error);
    [[nodiscard]] static QString _cameraNotice(const QString &error);

    CallClient &_client;
    RtcEngine &_rtc;
    CallState &_state;
    CallMedia &_media;
    CallRecovery &_recovery;
    CallTimings _timings;
};

} // namespace tazu
