/*
 * Forwards test calls to internals of a call manager: recovery, media tuning and device choice. It
 * keeps no state. Steps that act on a call take the manager's current session, so a test sets up
 * its call first.
 */
#pragma once

#include "app/calls/call_manager.h"

namespace tazu {

// Reaches the engine's own steps, for tests that start what only the
// connection's events or the peer start otherwise.
struct CallManagerProbe {
    static QCoro::Task<void> renegotiate(CallManager &calls, bool restart = false) {
        return calls._recovery.renegotiate(calls.session(), restart);
    }
    static QCoro::Task<void> recover(CallManager &calls) { return calls._recovery.recover(calls.session()); }
    static void connection(CallManager &calls, RtcConnectionState state) {
        // Feeds in a state as if the connection had reported it, so a test needs no real network
        // change.
        calls._recovery.onConnection(calls.session(), state);
    }
    static void tuneVideo(CallManager &calls, bool screen) { calls._media.tuneVideo(calls.session(), screen); }
    static void updateRemoteVideo(CallSession &session) { CallMedia::updateRemoteVideo(session); }

    // Device choice.
    using Chosen = CallDevices::ChosenDevices;
    static QCoro::Task<Chosen> chosenDevices(CallManager &calls, std::shared_ptr<CallSession> session, bool audio,
                                             bool video, std::optional<AudioCheck> check) {
        // The caller names the session, so it need not be the one the manager currently holds.
        return calls._devices._chosenDevices(std::move(session), audio, video, std::move(check));
    }
    static QString micText(const QString &error) { return CallDevices::_micText(error); }
    static QString cameraNotice(const QString &error) { return CallDevices::_cameraNotice(error); }
    static bool denied(const QString &error) { return CallDevices::_denied(error); }
    static QString nextCamera(const QStringList &cameras, const std::optional<QString> &current) {
        return CallDevices::_nextCamera(cameras, current);
    }
};

} // namespace tazu
