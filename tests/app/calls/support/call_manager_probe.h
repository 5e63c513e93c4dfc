#pragma once

#include "app/calls/call_manager.h"

namespace tazu {

// Reaches the manager's own steps, for tests that start what only the
// connection's events or the peer start otherwise.
struct CallManagerProbe {
    static QCoro::Task<void> renegotiate(CallManager &calls, bool restart = false) {
        return calls._renegotiate(calls._session, restart);
    }
    static QCoro::Task<void> recover(CallManager &calls) { return calls._recoverConnection(calls._session); }
    static void connection(CallManager &calls, RtcConnectionState state) { calls._onConnection(calls._session, state); }
    static void tuneVideo(CallManager &calls, bool screen) { calls._tuneVideo(calls._session, screen); }
    static void updateRemoteVideo(CallSession &session) { CallManager::_updateRemoteVideo(session); }

    // Device choice.
    using Chosen = CallManager::ChosenDevices;
    static QCoro::Task<Chosen> chosenDevices(CallManager &calls, std::shared_ptr<CallSession> session, bool audio,
                                             bool video, std::optional<AudioCheck> check) {
        return calls._chosenDevices(std::move(session), audio, video, std::move(check));
    }
    static QString micText(const QString &error) { return CallManager::_micText(error); }
    static QString cameraNotice(const QString &error) { return CallManager::_cameraNotice(error); }
    static bool denied(const QString &error) { return CallManager::_denied(error); }
    static QString nextCamera(const QStringList &cameras, const std::optional<QString> &current) {
        return CallManager::_nextCamera(cameras, current);
    }
};

} // namespace tazu
