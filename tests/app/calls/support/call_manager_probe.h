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
};

} // namespace tazu
