/*
 * Plays call sounds through one player. Every play() and stop() raises `_turn`, and a play() that
 * finds another number after a wait gives up, so the latest request wins. ring() resolves the
 * user's sound first, then goes through play() with looping on.
 */
#include "app/calls/call_ringer.h"

#include "app/calls/call_client.h"
#include "app/calls/call_state.h"
#include "app/media/audio_guard.h"
#include "app/prefs.h"
#include "app/sound/sounds.h"
#include "app/sound/tone_player.h"
#include "util/detached.h"

namespace tazu {

CallRinger::CallRinger(CallClient &client, std::unique_ptr<TonePlayer> tones, const CallState &state)
    : _client(client), _tones(std::move(tones)), _state(state) {}

CallRinger::~CallRinger() = default;

QCoro::Task<void> CallRinger::play(Session session, QByteArray sound, bool allowEnded, bool loop) {
    const CallState::Life life = _state.life();
    const quint64 turn = ++_turn;
    TonePlayer &tones = *_tones;
    co_await tones.stop();
    const auto allowed = [&] {
        // If play() took turn 1 and stop() made it 2 meanwhile, the play ends without a sound.
        // Life is tested first because the other tests read members.
        return !life.expired() && turn == _turn && session == _state.session() &&
               (allowEnded || session->phase != CallPhase::ended);
    };
    if (!allowed()) {
        co_return;
    }
    const bool running = co_await AudioGuard::serviceRunning();
    if (!running || !allowed()) {
        co_return;
    }
    tones.play(std::move(sound), 0.7, loop);
}

void CallRinger::stop() {
    ++_turn;
    startDetached(_tones->stop(), QStringLiteral("гудок"));
}

QCoro::Task<void> CallRinger::ring(Session session) {
    const CallState::Life life = _state.life();
    const std::optional<QString> choice = _client.prefs().ringSound();
    ResolvedSound sound = co_await Sounds::resolve(choice.value_or(QString()), true);
    if (life.expired()) {
        co_return;
    }
    co_await play(session, std::move(sound.bytes), false, true);
}

} // namespace tazu
