// The engine object, its chain and collaborators, start and pre-key upkeep.
// Sealing, opening and identity tracking live in the e2e_engine_*.cpp files.

#include "e2e/e2e_engine.h"

#include "crypto/reaction_crypto.h"
#include "crypto/signal/signed_pre_key.h"
#include "e2e/e2e_storage.h"
#include "e2e/e2e_texts.h"
#include "e2e/e2e_transport.h"
#include "protocol/device_keys.h"
#include "util/detached.h"
#include "util/error.h"

#include <QDateTime>
#include <QTimer>

#include <algorithm>

namespace tazu {

namespace {

const QString kKeysPath = QStringLiteral("/api/devices/keys");

// The parsed stored state, or none when it cannot be read: a broken stored
// state is replaced, never an error.
std::optional<DeviceState> readStored(const std::optional<Json> &stored) {
    if (!stored) {
        return std::nullopt;
    }
    try {
        return DeviceState::fromJson(J::of(*stored));
    } catch (const std::exception &) {
        return std::nullopt;
    }
}

} // namespace

std::shared_ptr<E2eEngine> E2eEngine::create(qint64 userId, IdentityChanged onIdentityChanged,
                                             std::shared_ptr<E2eStorage> storage,
                                             std::shared_ptr<E2eTransport> transport, AccountVault vault,
                                             E2eTimings timings, E2eClock clock) {
    std::shared_ptr<E2eEngine> engine(new E2eEngine(userId, std::move(onIdentityChanged), std::move(storage),
                                                    std::move(transport), std::move(vault), timings,
                                                    std::move(clock)));
    // The timer holds the engine only weakly: a dropped engine never flushes.
    QObject::connect(engine->_flushTimer.get(), &QTimer::timeout, engine->_flushTimer.get(),
                     [weak = std::weak_ptr<E2eEngine>(engine)] {
                         const auto self = weak.lock();
                         if (self && !self->_closed) {
                             startDetached(self->flushHistory(), QString::fromUtf8(e2eText::historyPrefix));
                         }
                     });
    return engine;
}

E2eEngine::E2eEngine(qint64 userId, IdentityChanged onIdentityChanged, std::shared_ptr<E2eStorage> storage,
                     std::shared_ptr<E2eTransport> transport, AccountVault vault, E2eTimings timings, E2eClock clock)
    : _userId(userId), _onIdentityChanged(std::move(onIdentityChanged)), _storage(std::move(storage)),
      _transport(std::move(transport)), _vault(std::move(vault)), _ownPublic(_vault.identity().publicIdentity()),
      _timings(timings), _clock(std::move(clock)), _flushTimer(std::make_unique<QTimer>()),
      _historyRetry(timings.historyRetryFirst), _ownGuard(userId, _ownPublic) {
    _flushTimer->setSingleShot(true);
}

E2eEngine::~E2eEngine() = default;

qint64 E2eEngine::deviceId() const {
    if (!_state) {
        throw StateError(QString::fromUtf8(e2eText::notStarted));
    }
    return _state->device();
}

void E2eEngine::shutdown() {
    _closed = true;
    _flushTimer->stop();
    // A message held for a contact's changed identity ends with the engine.
    _released.fail(std::make_exception_ptr(StateError(QString::fromUtf8(e2eText::stopped))));
}

DeviceState &E2eEngine::_s() {
    if (_closed) {
        throw StateError(QString::fromUtf8(e2eText::stopped));
    }
    if (!_state) {
        throw StateError(QString::fromUtf8(e2eText::notStarted));
    }
    return *_state;
}

qint64 E2eEngine::_now() const {
    return _clock ? _clock() : QDateTime::currentMSecsSinceEpoch();
}

QCoro::Task<void> E2eEngine::_save() {
    QByteArray text = _s().text();
    co_await _storage->save(std::move(text));
}

QCoro::Task<J> E2eEngine::_get(QString path) {
    if (_closed) {
        throw StateError(QString::fromUtf8(e2eText::stopped));
    }
    co_return co_await _transport->get(std::move(path));
}

QCoro::Task<J> E2eEngine::_post(QString path, Json body) {
    if (_closed) {
        throw StateError(QString::fromUtf8(e2eText::stopped));
    }
    co_return co_await _transport->post(std::move(path), std::move(body));
}

QCoro::Task<J> E2eEngine::_put(QString path, Json body) {
    if (_closed) {
        throw StateError(QString::fromUtf8(e2eText::stopped));
    }
    co_return co_await _transport->put(std::move(path), std::move(body));
}

QCoro::Task<void> E2eEngine::start() {
    auto self = shared_from_this();
    auto action = _locked([self] { return self->_start(); });
    co_await std::move(action);
}

QCoro::Task<void> E2eEngine::maintain() {
    auto self = shared_from_this();
    auto action = _locked([self] { return self->_maintainNow(); });
    co_await std::move(action);
}

QCoro::Task<void> E2eEngine::_start() {
    const DeviceKeysStatus status = DeviceKeysStatus::fromJson(co_await _get(kKeysPath));
    std::optional<DeviceState> stored = readStored(co_await _storage->load());
    const QString mine = _ownPublic.base64String();
    if (stored && stored->device() == status.deviceId && stored->user() == _userId && stored->identity() == mine) {
        _state = std::move(stored);
        co_await _maintain(status);
        co_await _save();
        co_return;
    }
    // Another device id, user or identity is never merged: a fresh state
    // replaces it, and the server drops this device's older one-time keys.
    _state = DeviceState::create(status.deviceId, _vault.identity(), _userId);
    co_await _upload(_state->oneTime().values(), true, true);
    co_await _save();
}

QCoro::Task<void> E2eEngine::_maintainNow() {
    const DeviceKeysStatus status = DeviceKeysStatus::fromJson(co_await _get(kKeysPath));
    co_await _maintain(status);
    co_await _save();
}

QCoro::Task<void> E2eEngine::_maintain(DeviceKeysStatus status) {
    if (!status.registered) {
        // The server holds no keys of this device: publish everything again.
        co_await _upload(_s().oneTime().values(), true, true);
        co_return;
    }
    const SignedPreKey &current = _s().signedPreKey();
    const qint64 now = _now();
    if (now - current.at() <= signedPreKeyMaxAge) {
        if (status.signedPreKeyId != current.id()) {
            co_await _upload({}, true);
        }
    } else {
        // Stamped with the engine's clock, which also measures its age.
        _s().rotateSignedPreKey(
            SignedPreKey::_generate(_vault.identity(), current.id() + 1, DhKeyPair::generate(), now));
        co_await _upload({}, true);
    }
    // The server's count decides how many keys are made: a hostile value
    // must not make the engine generate without bound.
    const qint64 left = std::clamp<qint64>(status.oneTimeLeft, 0, oneTimeTarget);
    if (left < oneTimeLow) {
        co_await _upload(_s().addOneTime(oneTimeTarget - left), false);
    }
}

QCoro::Task<void> E2eEngine::_upload(QList<OneTimePreKey> oneTimeKeys, bool withSignedPreKey, bool replace) {
    const qsizetype n = oneTimeKeys.size();
    // An empty list still makes exactly one request.
    for (qsizetype i = 0; i < std::max<qsizetype>(n, 1); i += uploadBatch) {
        DeviceKeysUpload upload;
        if (i == 0 && withSignedPreKey) {
            const SignedPreKey &key = _s().signedPreKey();
            upload.signedPreKey = SignedPreKeyDto{key.id(), key.key().publicKey(), key.sig()};
        }
        for (qsizetype k = i; k < std::min(i + uploadBatch, n); ++k) {
            upload.oneTimePreKeys.append(OneTimePreKeyDto{oneTimeKeys[k].id(), oneTimeKeys[k].key().publicKey()});
        }
        upload.replaceOneTime = i == 0 && replace;
        co_await _put(kKeysPath, upload.toJson());
    }
}

QByteArray E2eEngine::sealReaction(const QByteArray &messageKey, qint64 userId, const QString &emoji) {
    return ReactionCrypto::seal(messageKey, userId, emoji);
}

QString E2eEngine::openReaction(const QByteArray &messageKey, qint64 userId, const QByteArray &envelope) {
    return ReactionCrypto::open(messageKey, userId, envelope);
}

QByteArray E2eEngine::_reactionKey(const QByteArray &messageKey, qint64 userId) {
    return ReactionCrypto::key(messageKey, userId);
}

} // namespace tazu
