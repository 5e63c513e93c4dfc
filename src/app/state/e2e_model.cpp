/*
 * Runs the encryption engine of the signed-in account: start() builds one over the account's API,
 * preferences and vault, awaits its start and only then installs it in _engine. Callers that need
 * encryption wait in untilReady() on a shared completer, which _start() or clear() settles.
 * clear() also raises _epoch, so a start still suspended from before it sees a different number
 * and discards its engine. Completers and engine pointers are copied before an await, and the
 * model is watched through a QPointer, because members can be reset or the model destroyed during
 * the suspension.
 */
#include "app/state/e2e_model.h"

#include "app/account/account_context.h"
#include "app/net/api.h"
#include "app/net/api_transport.h"
#include "app/prefs.h"
#include "app/state/client_timings.h"
#include "app/state/prefs_storage.h"
#include "app/state/vault_model.h"
#include "e2e/e2e_engine.h"
#include "e2e/e2e_texts.h"
#include "protocol/api_error.h"
#include "util/detached.h"

#include <QPointer>

namespace tazu {

namespace {

const QString kReset = QStringLiteral("сброс");
const QString kNotStarted = QStringLiteral("шифрование не запустилось");

// Made locally without any request, in the same error type as a server refusal; setVerified()
// throws it while no engine is installed.
ApiError stillStarting() {
    return ApiError(503, QStringLiteral("server_error"), QStringLiteral("Шифрование ещё запускается — подождите секунду"));
}

} // namespace

E2eModel::E2eModel(AccountContext &account, VaultModel &vault, Prefs &prefs, const ClientTimings &timings)
    : _account(account), _vault(vault), _prefs(prefs), _timings(timings) {
    connect(&_timer, &QTimer::timeout, this, &E2eModel::_upkeep);
}

// engine() hands out shared pointers, so releasing the model's own reference may not end the
// engine; it has to be shut down explicitly.
E2eModel::~E2eModel() {
    if (_engine) {
        _engine->shutdown();
    }
}

bool E2eModel::ready() const {
    return _engine && _engine->ready();
}

QCoro::Task<void> E2eModel::start() {
    if (_starting) {
        // Copied, since _runStart() resets _starting before it settles the completer awaited here.
        const Completer<> running = _starting->done;
        co_await running;
        co_return;
    }
    Completer<> done;
    const quint64 id = ++_starts;
    // Set before _runStart(), which runs synchronously up to its first suspension and may already
    // reset _starting before it returns. Its dropped task carries on by itself, and done brings
    // the outcome back here.
    _starting = Starting{id, done};
    _runStart(id, done);
    co_await done;
}

QCoro::Task<void> E2eModel::_runStart(quint64 id, Completer<> done) {
    QPointer<E2eModel> self(this);
    std::exception_ptr failure;
    try {
        co_await _start();
    } catch (...) {
        failure = std::current_exception();
    }
    // Reset before done is settled, so a caller that resumes and calls start() again begins a new
    // start instead of joining this finished one.
    if (self && _starting && _starting->id == id) {
        _starting.reset();
    }
    if (failure) {
        done.fail(failure);
    } else {
        done.complete();
    }
}

QCoro::Task<void> E2eModel::_start() {
    _failed = false;
    QPointer<E2eModel> self(this);
    // Compared again after the engine's start: if clear() raised the epoch from 3 to 4 meanwhile,
    // this start is void.
    const quint64 epoch = _epoch;
    Api *api = _account.currentApi();
    auto transport = std::make_shared<ApiTransport>(api, api ? api->token() : std::nullopt);
    const qint64 userId = _account.signedInId();
    std::optional<QByteArray> vaultKey;
    try {
        vaultKey = _vault.key();
    } catch (const StateError &) {
        // Saving then fails with this error, as it would without a binding.
    }
    auto storage = std::make_shared<PrefsStorage>(_prefs, userId, vaultKey);
    const AccountVault &vault = _vault.account();
    auto onIdentityChanged = [self](qint64, bool) {
        if (self) {
            emit self->changed();
        }
    };
    std::shared_ptr<E2eEngine> engine = E2eEngine::create(userId, onIdentityChanged, std::move(storage),
                                                          std::move(transport), vault, _timings.e2e);
    engine->setMembers(_members);
    engine->setFanOutGrew([self](qint64 chatId, qint64 user, QList<qint64> newDevices) {
        if (self) {
            emit self->fanOutGrew(chatId, user, newDevices);
        }
    });
    // Held back until the epoch check below: after an account change the old engine's error must
    // not set _failed or reach the waiters of the next account.
    std::exception_ptr failure;
    try {
        co_await engine->start();
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self || _epoch != epoch) {
        // The account changed meanwhile: this engine belongs to nobody now.
        engine->shutdown();
        throw StateError(kReset);
    }
    if (failure) {
        // From here untilReady() throws at once unless an engine installed earlier is still ready;
        // a new start or clear() lowers the flag.
        _failed = true;
        if (_waiter) {
            _waiter->fail(failure);
            _waiter.reset();
        }
        std::rethrow_exception(failure);
    }
    // A repeated start without clear() replaces a running engine, which is kept until its
    // successor has started.
    if (_engine && _engine != engine) {
        _engine->shutdown();
    }
    _engine = engine;
    startDetached(engine->flushHistory(), QString::fromUtf8(e2eText::historyPrefix));
    _timer.start(_timings.e2eUpkeep);
    emit changed();
    // Comes after _engine is set, so whoever waited in untilReady() resumes with the engine
    // installed.
    if (_waiter) {
        _waiter->complete();
        _waiter.reset();
    }
}

// Tick of the repeating timer that _start() starts and clear() stops. Both jobs run detached, so
// neither waits for the other.
void E2eModel::_upkeep() {
    if (!_engine) {
        return;
    }
    startDetached(_engine->maintain(), QStringLiteral("ключи устройства"));
    startDetached(_engine->flushHistory(), QString::fromUtf8(e2eText::historyPrefix));
}

QCoro::Task<void> E2eModel::untilReady() {
    if (ready()) {
        co_return;
    }
    // Before the first start and after clear() the flag is down, so the call waits for the next
    // outcome instead of throwing.
    if (_failed) {
        throw StateError(kNotStarted);
    }
    if (!_waiter) {
        _waiter = Completer<>();
    }
    const Completer<> waiter = *_waiter;
    co_await waiter;
}

void E2eModel::resume() {
    if (_engine) {
        startDetached(_engine->flushHistory(), QString::fromUtf8(e2eText::historyPrefix));
    }
}

QCoro::Task<void> E2eModel::flushHistory() {
    // The local copy keeps the engine alive through the upload even if clear() drops _engine
    // meanwhile.
    if (const std::shared_ptr<E2eEngine> engine = _engine) {
        co_await engine->flushHistory();
    }
}

void E2eModel::clear() {
    ++_epoch;
    _timer.stop();
    if (_engine) {
        _engine->shutdown();
        _engine.reset();
    }
    // Left set, the old account's failure would make untilReady() throw before the next start has
    // begun.
    _failed = false;
    if (_waiter) {
        _waiter->fail(std::make_exception_ptr(StateError(kReset)));
        _waiter.reset();
    }
    emit changed();
}

QCoro::Task<void> E2eModel::onVaultChanged() {
    // Without an engine there is nothing to replace; a later start reads the vault itself.
    if (!_engine || !_vault.isOpen()) {
        co_return;
    }
    const AccountVault &running = _engine->vault();
    const AccountVault &loaded = _vault.account();
    // Both identity and history keys must match to keep the engine, since a restart shuts it down
    // and interrupts encryption.
    if (running.identity().publicIdentity() == loaded.identity().publicIdentity() &&
        running.history() == loaded.history()) {
        co_return;
    }
    clear();
    co_await start();
}

bool E2eModel::refusesProfile(const UserPublic &user) {
    const qint64 me = _account.signedInId();
    if (user.id != me || !user.identity || !_vault.isOpen()) {
        return false;
    }
    // The vault as loaded now: the engine's copy may be older during a change of keys.
    const IdentityPublic own = _vault.account().identity().publicIdentity();
    // The guard is kept between calls because it remembers what was already reported; another
    // account or a new own identity makes that memory void, so it is rebuilt.
    if (!_ownGuard || _ownGuard->owner() != me || _ownGuard->own() != own) {
        _ownGuard.emplace(me, own);
    }
    return _ownGuard->refuses(user.id, IdentityPublic::fromBase64(*user.identity), e2eText::fromProfile);
}

QCoro::Task<void> E2eModel::noteProfile(UserPublic user) {
    if (const std::shared_ptr<E2eEngine> engine = _engine) {
        co_await engine->noteProfile(std::move(user));
    }
}

bool E2eModel::isVerified(const UserPublic &user) const {
    return _engine && _engine->isVerified(user.id, user.identity);
}

QCoro::Task<void> E2eModel::setVerified(UserPublic user, bool verified) {
    if (!user.identity) {
        co_return;
    }
    const std::shared_ptr<E2eEngine> engine = _engine;
    if (!engine) {
        throw stillStarting();
    }
    QPointer<E2eModel> self(this);
    co_await engine->setVerified(user.id, *user.identity, verified);
    if (self) {
        emit changed();
    }
}

QCoro::Task<void> E2eModel::acknowledgeIdentity(qint64 userId) {
    QPointer<E2eModel> self(this);
    if (const std::shared_ptr<E2eEngine> engine = _engine) {
        co_await engine->acknowledgeIdentity(userId);
    }
    // Sent even when no engine was there to take the acknowledgement.
    if (self) {
        emit changed();
    }
}

void E2eModel::forgetDevices(qint64 chatId) {
    if (_engine) {
        _engine->forgetDevices(chatId);
    }
}

} // namespace tazu
