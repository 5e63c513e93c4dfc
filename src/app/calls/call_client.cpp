/*
 * Forwards what the call engine asks of the signed-in client to the part that serves it: account,
 * encryption, preferences, users, chats, and two functions for sending signals and installing a
 * reset. It keeps no call state of its own. The parts other than the two functions are held by
 * reference, so the objects behind them must outlive this one.
 */
#include "app/calls/call_client.h"

#include "app/rtc/ice_servers.h"
#include "app/account/account_context.h"
#include "app/state/chats_model.h"
#include "app/state/e2e_model.h"
#include "app/state/users_model.h"

namespace tazu {

TazuCallClient::TazuCallClient(Parts parts) : _parts(std::move(parts)) {}

qint64 TazuCallClient::ownId() const {
    return _parts.account.signedInId();
}

bool TazuCallClient::ready() const {
    return _parts.e2e.ready();
}

Prefs &TazuCallClient::prefs() const {
    return _parts.prefs;
}

QCoro::Task<bool> TazuCallClient::sendSignal(qint64 chatId, qint64 userId, Json data,
                                             std::optional<qint64> deviceId, std::optional<QString> hint) {
    co_return co_await _parts.sendSignal(chatId, userId, std::move(data), deviceId, std::move(hint));
}

QCoro::Task<std::optional<UserPublic>> TazuCallClient::user(qint64 id) {
    co_return co_await _parts.users.get(id);
}

QCoro::Task<void> TazuCallClient::sendCallRecord(qint64 chatId, qint64 duration, QString status, bool video) {
    co_await _parts.chats.sendCallRecord(chatId, duration, std::move(status), video);
}

QCoro::Task<Json> TazuCallClient::iceServers() {
    // The API is asked for on each call, not kept from an earlier one.
    co_return co_await fetchIceServers(_parts.account.currentApi());
}

void TazuCallClient::setReset(Reset reset) {
    _parts.installReset(std::move(reset));
}

} // namespace tazu
