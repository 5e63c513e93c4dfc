/*
 * Stores the chosen output and moves the engine's received audio to it. select() writes the
 * preference first, so a choice made without a live call is kept too; with one it runs apply(),
 * which reads the preference back, checks the audio and routes.
 */
#include "app/calls/call_output.h"

#include "app/calls/call_client.h"
#include "app/calls/call_state.h"
#include "app/media/audio_guard.h"
#include "app/prefs.h"
#include "app/rtc/rtc_engine.h"

namespace tazu {

CallOutput::CallOutput(CallClient &client, RtcEngine &rtc, CallState &state)
    : _client(client), _rtc(rtc), _state(state) {}

QCoro::Task<void> CallOutput::select(std::optional<QString> id) {
    _client.prefs().setCallOutId(id);
    const CallState::Session session = _state.session();
    if (!session || session->phase == CallPhase::ended) {
        co_return;
    }
    const CallState::Life life = _state.life();
    co_await apply();
    // The wait can outlast the call state, so life is tested before `_state` is used again.
    if (!life.expired()) {
        emit _state.changed();
    }
}

std::optional<QString> CallOutput::id() const {
    return _client.prefs().callOutId();
}

QCoro::Task<void> CallOutput::apply() {
    const CallState::Life life = _state.life();
    const std::optional<QString> stored = _client.prefs().callOutId();
    try {
        const AudioCheck check = co_await AudioGuard::check();
        if (life.expired() || check.dead()) {
            co_return;
        }
        // None goes back to the system's output as well: the engine's output
        // outlives calls and keeps the last route.
        const std::optional<QString> target = stored ? stored : check.outputId;
        // `_route` changes only after routeOutput() has succeeded, so a failed move is tried again
        // by the next apply() and a repeated one is skipped.
        if (target == _route) {
            co_return;
        }
        RtcEngine &rtc = _rtc;
        co_await rtc.routeOutput(target);
        if (!life.expired()) {
            _route = target;
        }
    } catch (const std::exception &) {
        // Received audio plays where it played.
    }
}

} // namespace tazu
