/*
 * Keeps the objects the screens share. Those passed by reference belong to the caller and must
 * outlive the registry; the rest it owns. Four of them are built by their getter on the first
 * call, and later calls return the same object.
 */
#include "app/ui/nav/providers.h"

#include "app/look/appearance.h"
#include "app/look/appearance_effects.h"
#include "app/media/circle_focus.h"
#include "app/media/voice_playback.h"
#include "app/rtc/call_device_access.h"
#include "app/state/account_services.h"
#include "app/state/tazu_client.h"
#include "app/ui/kit/frame_clock.h"

namespace tazu {

// `effects` and `devices` must not be null, as their getters dereference them unchecked.
Providers::Providers(CallManager &calls, TazuClient &client, FileTransfers &transfers, AppLock &lock,
                     Notifier &notifier, MpvLoader &mpv, std::unique_ptr<AppearanceEffects> effects,
                     std::unique_ptr<CallDeviceAccess> devices)
    : _calls(calls), _client(client), _transfers(transfers), _lock(lock), _notifier(notifier), _mpv(mpv),
      _effects(std::move(effects)), _devices(std::move(devices)),
      _services(std::make_unique<AccountServices>(client)) {}

// Defined here because the owned types are only declared in the header, and unique_ptr needs them
// complete to delete them.
Providers::~Providers() = default;

Appearance &Providers::appearance() {
    if (!_appearance) {
        // `_effects` is declared before `_appearance`, so it is destroyed after it.
        _appearance = std::make_unique<Appearance>(_client.prefs(), *_effects);
    }
    return *_appearance;
}

CircleFocus &Providers::circleFocus() {
    if (!_circleFocus) {
        _circleFocus = std::make_unique<CircleFocus>();
    }
    return *_circleFocus;
}

FrameClock &Providers::frameClock() {
    if (!_frameClock) {
        _frameClock = std::make_unique<FrameClock>();
    }
    return *_frameClock;
}

VoicePlayback &Providers::voicePlayback() {
    if (!_voicePlayback) {
        _voicePlayback = std::make_unique<VoicePlayback>(_client.media(), _client.prefs(), _mpv);
    }
    return *_voicePlayback;
}

} // namespace tazu
