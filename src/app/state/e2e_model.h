#pragma once

#include "e2e/own_identity_guard.h"
#include "protocol/user_public.h"
#include "util/completer.h"

#include <QCoroTask>
#include <QList>
#include <QObject>
#include <QTimer>

#include <functional>
#include <memory>
#include <optional>

namespace tazu {

class AccountContext;
class E2eEngine;
class Prefs;
class VaultModel;
struct ClientTimings;

// Starts and maintains the end-to-end engine of the signed-in account and
// tells everyone whether encryption is ready. Cleared in place whenever the
// account changes; the engine it drops is shut down for good.
class E2eModel final : public QObject {
    Q_OBJECT

public:
    // The members of a chat as the client shows them; none for a chat it does not show.
    using Members = std::function<std::optional<QList<qint64>>(qint64 chatId)>;

    E2eModel(AccountContext &account, VaultModel &vault, Prefs &prefs, const ClientTimings &timings);
    ~E2eModel() override;

    // Every engine started later seals message keys only for these members.
    void setMembers(Members members) { _members = std::move(members); }

    // The running engine; none until its start succeeded.
    [[nodiscard]] const std::shared_ptr<E2eEngine> &engine() const { return _engine; }
    [[nodiscard]] bool ready() const;

    // One start at a time: a call while one runs joins it.
    QCoro::Task<void> start();
    // Completes once ready; fails at once after a failed start.
    QCoro::Task<void> untilReady();
    // After a reconnect: uploads the history queued meanwhile.
    void resume();
    QCoro::Task<void> flushHistory();
    void clear();
    // Restarts the engine when the reloaded vault holds other keys.
    QCoro::Task<void> onVaultChanged();

    // A profile that gives the own account another identity than the vault's.
    [[nodiscard]] bool refusesProfile(const UserPublic &user);
    QCoro::Task<void> noteProfile(UserPublic user);
    [[nodiscard]] bool isVerified(const UserPublic &user) const;
    QCoro::Task<void> setVerified(UserPublic user, bool verified);
    QCoro::Task<void> acknowledgeIdentity(qint64 userId);
    void forgetDevices(qint64 chatId);

signals:
    void changed();
    // Message keys of the chat now reach a user new to it (no devices), or
    // new devices of a user.
    void fanOutGrew(qint64 chatId, qint64 userId, const QList<qint64> &newDevices);

private:
    struct Starting {
        quint64 id = 0;
        Completer<> done;
    };

    QCoro::Task<void> _runStart(quint64 id, Completer<> done);
    QCoro::Task<void> _start();
    void _upkeep();

    AccountContext &_account;
    VaultModel &_vault;
    Prefs &_prefs;
    const ClientTimings &_timings;
    Members _members;
    // Foreign own identities of profiles already said, per account.
    std::optional<OwnIdentityGuard> _ownGuard;
    std::shared_ptr<E2eEngine> _engine;
    QTimer _timer;
    std::optional<Starting> _starting;
    quint64 _starts = 0;
    std::optional<Completer<>> _waiter;
    bool _failed = false;
    // Raised by clear(): a start that began before must not install its engine.
    quint64 _epoch = 0;
};

} // namespace tazu
