/*
 * Builds the set of services that Providers hands to screens, in dependency order, on a settings
 * file in a temporary folder. The client comes first, as most of the others take it or its parts
 * by reference; Providers comes last and refers to the rest. Members are destroyed in reverse
 * order of declaration, so the header's order matters as much as the order here.
 */
#include "app/ui/chat/gallery/gallery_services.h"

#include "app/app_lifecycle.h"
#include "app/calls/call_manager.h"
#include "app/calls/call_wiring.h"
#include "app/sound/tone_player.h"
#include "app/data/secure_store.h"
#include "app/lock/app_lock.h"
#include "app/lock/biometric_adapter.h"
#include "app/media/mpv_loader.h"
#include "app/notify/notifier.h"
#include "app/p2p/file_transfers.h"
#include "app/prefs.h"
#include "app/rtc/call_device_access.h"
#include "app/rtc/rtc_engine.h"
#include "app/state/signed_in_session.h"
#include "app/state/tazu_client.h"
#include "app/ui/nav/providers.h"
#include "app/ui/root/desktop_appearance_effects.h"
#include "app/ui/shell/desktop_notify_platform.h"
#include "app/ui/shell/desktop_shell.h"

#include <QSettings>

namespace tazu {

GalleryServices::GalleryServices() {
    // An explicit path and format keep these settings apart from the user's own. The folder is
    // declared first, so it is removed only after the client holding this file is gone.
    auto settings = std::make_unique<QSettings>(_dir.filePath(QStringLiteral("prefs.ini")), QSettings::IniFormat);
    _client = std::make_unique<TazuClient>(std::make_unique<Prefs>(std::move(settings)), std::nullopt);
    _rtc = std::make_unique<RtcEngine>();
    _mpv = std::make_unique<MpvLoader>();
    _calls = std::make_unique<CallManager>(callClientOf(*_client), *_rtc, createTonePlayer(*_mpv));
    _session = std::make_unique<SignedInSession>(*_client);
    _lifecycle = std::make_unique<AppLifecycle>();
    _notifier = std::make_unique<Notifier>(
        Notifier::Needs{*_session, *_client, _client->prefs(), _client->chats(), _client->users(), _client->updates()},
        *_calls, std::make_unique<DesktopNotifyPlatform>(), DesktopShell::windowControl(), *_lifecycle,
        [mpv = _mpv.get()] { return createTonePlayer(*mpv); });
    _transfers = std::make_unique<FileTransfers>(
        FileTransfers::Needs{*_session, *_client, _client->prefs(), _client->media(), _client->e2e(), _client->chats(),
                             _client->users()},
        *_rtc);
    _lock = std::make_unique<AppLock>(_client->prefs(), *_lifecycle, AppLock::wallClock, createBiometricAdapter());
    // Holds references to the services above, so it is declared last and destroyed first.
    _providers = std::make_unique<Providers>(*_calls, *_client, *_transfers, *_lock, *_notifier, *_mpv,
                                             std::make_unique<DesktopAppearanceEffects>(),
                                             std::make_unique<RtcDeviceAccess>(*_rtc));
}

// Defined here because the header only forward-declares the member types, and unique_ptr needs
// them complete to delete them.
GalleryServices::~GalleryServices() = default;

} // namespace tazu
