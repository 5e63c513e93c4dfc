#pragma once

#include "app/support/client_world.h"
#include "fixtures/quiet_effects.h"

#include "app/calls/call_manager.h"
#include "app/lock/app_lock.h"
#include "app/media/mpv_loader.h"
#include "app/notify/notifier.h"
#include "app/p2p/file_transfers.h"
#include "app/rtc/rtc_engine.h"
#include "app/ui/root/providers.h"
#include "app/ui/root/tazu_app.h"
#include "app/ui/shell/desktop_notify_platform.h"

#include <memory>

namespace tazu::test {

inline QCoro::Task<std::optional<bool>> desktopSaysNothing() {
    co_return std::nullopt;
}

// The services start-up makes, on one client, with the root window over them.
struct Root {
    explicit Root(TazuClient &client, std::unique_ptr<AppearanceEffects> effects = std::make_unique<QuietEffects>())
        : calls(client, rtc), notifier(client, calls, std::make_unique<DesktopNotifyPlatform>()), transfers(client, rtc),
          lock(client.prefs()), providers(calls, client, transfers, lock, notifier, mpv, std::move(effects)),
          app(providers, TazuApp::Desktop{desktopSaysNothing, desktopSaysNothing}) {
        app.show();
    }

    RtcEngine rtc;
    CallManager calls;
    Notifier notifier;
    FileTransfers transfers;
    AppLock lock;
    MpvLoader mpv;
    Providers providers;
    TazuApp app;
};

} // namespace tazu::test
