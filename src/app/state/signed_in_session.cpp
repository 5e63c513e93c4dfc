/*
 * Forwards the client's state, signals and outgoing peer signals, and keeps no state of its own.
 */
#include "app/state/signed_in_session.h"

#include "app/state/tazu_client.h"

namespace tazu {

SignedInSession::SignedInSession(TazuClient &client) : _client(client) {
    connect(&client, &TazuClient::changed, this, &SignedInSession::changed);
    connect(&client, &TazuClient::peerSignal, this, &SignedInSession::peerSignal);
}

AuthStatus SignedInSession::status() const {
    return _client.status();
}

QCoro::Task<bool> SignedInSession::sendSignal(qint64 chatId, qint64 userId, Json data, std::optional<qint64> deviceId) {
    // Not a coroutine itself: the caller gets the client's own task and awaits that directly.
    return _client.sendSignal(chatId, userId, std::move(data), deviceId);
}

} // namespace tazu
