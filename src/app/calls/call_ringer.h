#pragma once

#include <QByteArray>
#include <QCoroTask>

#include <memory>

namespace tazu {

class CallClient;
class CallState;
class TonePlayer;
struct CallSession;

// Plays the call's tones and its ring, one at a time: a newer request or a
// stop wins over a play still on its way.
class CallRinger final {
public:
    using Session = std::shared_ptr<CallSession>;

    CallRinger(CallClient &client, std::unique_ptr<TonePlayer> tones, const CallState &state);
    ~CallRinger();

    // Plays while `session` is the current call; `allowEnded` also once it ended.
    QCoro::Task<void> play(Session session, QByteArray sound, bool allowEnded = false, bool loop = false);
    void stop();
    // The user's ring sound, looped.
    QCoro::Task<void> ring(Session session);

private:
    CallClient &_client;
    std::unique_ptr<TonePlayer> _tones;
    const CallState &_state;
    // Counts tone requests, so that a stop cancels a play still on its way.
    quint64 _turn = 0;
};

} // namespace tazu
