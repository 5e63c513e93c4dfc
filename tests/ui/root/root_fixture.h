#pragma once

#include "app/support/client_world.h"
#include "fixtures/client_services.h"

#include "app/ui/root/screen_fit.h"
#include "app/ui/root/tazu_app.h"

#include <QMargins>
#include <QRect>

#include <memory>

namespace tazu::test {

// The free areas of 1366x768 and 1280x720 screens with a panel of 32 px at the bottom.
inline const QRect kLaptop(0, 0, 1366, 736);
inline const QRect kSmallLaptop(0, 0, 1280, 688);
// A title bar of 37 px with 1 px borders, and a taller one.
inline const QMargins kTitled(1, 37, 1, 1);
inline const QMargins kTallTitle(2, 45, 2, 2);

// The window's size once the window manager fitted its opening size into `screen` with `frame`.
inline QSize framedOn(const QRect &screen, const QMargins &frame) {
    return fitToScreen(QRect(QPoint(0, 0), TazuApp::initialSize(screen.size())), frame, screen).size();
}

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
