#pragma once

#include "protocol/session_dto.h"

#include <QByteArray>
#include <QCoroTask>
#include <QList>

#include <optional>

namespace tazu {

class AccountContext;
struct SavedSession;

// The devices signed in to the current account, as the server lists them.
class AccountSessions final {
public:
    explicit AccountSessions(AccountContext &account) : _account(account) {}

    // One malformed entry fails the whole list.
    QCoro::Task<QList<SessionDto>> list();
    // Signs device `id` out of the account.
    QCoro::Task<void> end(qint64 id);

private:
    AccountContext &_account;
};

// Signs a saved account out on its own server with a client of its own, which
// nothing else listens to: a refusal there touches no other account. False
// when the server could not be told.
QCoro::Task<bool> logOutSaved(SavedSession account, std::optional<QByteArray> devCa);

} // namespace tazu
