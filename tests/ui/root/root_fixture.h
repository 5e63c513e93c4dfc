#pragma once

#include "app/support/client_world.h"
#include "fixtures/client_services.h"

#include "app/ui/root/tazu_app.h"

#include <memory>

namespace tazu::test {

inline QCoro::Task<std::optional<bool>> desktopSaysNothing() {
    co_return std::nullopt;
}

// The services start-up makes, on one client, with the root window over them.
struct Root : ClientServices {
    explicit Root(TazuClient &client, std::unique_ptr<AppearanceEffects> effects = std::make_unique<QuietEffects>())
        : ClientServices(client, std::move(effects)),
          app(providers, TazuApp::Desktop{desktopSaysNothing, desktopSaysNothing}) {
        app.show();
    }
    // With the engine set up as a test of calls needs.
    Root(TazuClient &client, RtcEngineOptions rtcOptions)
        : ClientServices(client, std::move(rtcOptions), TransferOptions()),
          app(providers, TazuApp::Desktop{desktopSaysNothing, desktopSaysNothing}) {
        app.show();
    }

    TazuApp app;
};

} // namespace tazu::test
