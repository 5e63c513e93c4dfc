#pragma once

#include "app/app_lifecycle.h"
#include "app/ui/widgets/widget_sources.h"

#include <QObject>

#include <QString>

#include <memory>

namespace tazu {

class AccountServices;
class AppLock;
class AppearanceEffects;
class CallDeviceAccess;
class CallManager;
class CircleFocus;
class FileTransfers;
class FrameClock;
class Notifier;
class VoicePlayback;

// The shared objects every screen reaches: those start-up made, which the
// registry never disposes, and the appearance, the voice player, the round
// videos' sound holder and the frame clock, made on first use and disposed
// with the registry. Each notifies through its own changed() signal.
class Providers final : public QObject, public PictureSources {
    Q_OBJECT

public:
    Providers(CallManager &calls, TazuClient &client, FileTransfers &transfers, AppLock &lock, Notifier &notifier,
              MpvLoader &mpv, std::unique_ptr<AppearanceEffects> effects, std::unique_ptr<CallDeviceAccess> devices);
    ~Providers() override;

    [[nodiscard]] TazuClient &client() const override { return _client; }
    [[nodiscard]] CallManager &calls() const { return _calls; }
    [[nodiscard]] Notifier &notifier() const { return _notifier; }
    // The current account's requests that keep no state, for the screens that make them.
    [[nodiscard]] AccountServices &services() const { return *_services; }
    [[nodiscard]] FileTransfers &transfers() const { return _transfers; }
    [[nodiscard]] Appearance &appearance() override;
    [[nodiscard]] AppLock &lock() const { return _lock; }
    // libmpv for every player of the screens.
    [[nodiscard]] MpvLoader &mpv() const override { return _mpv; }
    // The one player of voice notes, made with the client's media and settings on first use.
    [[nodiscard]] VoicePlayback &voicePlayback();
    // The engine's devices, for the call settings.
    [[nodiscard]] CallDeviceAccess &callDevices() const { return *_devices; }
    // Made here; tests drive it.
    [[nodiscard]] AppLifecycle &lifecycle() { return _lifecycle; }
    // The round video that has the sound; empty at first.
    [[nodiscard]] CircleFocus &circleFocus();
    // Time and frames for views that move with playback; tests hold it still.
    [[nodiscard]] FrameClock &frameClock();
    // libmpv's audio output for players with sound: empty for its default;
    // tests set "null", so no sound server is needed.
    [[nodiscard]] const QString &soundOutput() const { return _soundOutput; }
    void setSoundOutput(QString output) { _soundOutput = std::move(output); }

private:
    CallManager &_calls;
    TazuClient &_client;
    FileTransfers &_transfers;
    AppLock &_lock;
    Notifier &_notifier;
    MpvLoader &_mpv;
    std::unique_ptr<AppearanceEffects> _effects;
    std::unique_ptr<CallDeviceAccess> _devices;
    std::unique_ptr<AccountServices> _services;
    std::unique_ptr<Appearance> _appearance;
    std::unique_ptr<VoicePlayback> _voicePlayback;
    std::unique_ptr<CircleFocus> _circleFocus;
    std::unique_ptr<FrameClock> _frameClock;
    QString _soundOutput;
    AppLifecycle _lifecycle;
};

} // namespace tazu
