#pragma once

#include "protocol/user_public.h"
#include "util/completer.h"

#include <QCoroTask>
#include <QObject>
#include <QTimer>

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
    E2eModel(AccountContext &account, VaultModel &vault, Prefs &prefs, const ClientTimings &timings);
    ~E2eModel() override;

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

    QCoro::Task<void> noteProfile(UserPublic user);
    [[nodiscard]] bool isVerified(const UserPublic &user) const;
    QCoro::Task<void> setVerified(UserPublic user, bool verified);
    QCoro::Task<void> acknowledgeIdentity(qint64 userId);
    void forgetDevices(qint64 chatId);

signals:
    void changed();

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
