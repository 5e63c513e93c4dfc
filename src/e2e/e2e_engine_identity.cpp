// Identity tracking of the engine: first sight, changes, verification marks
// and the safety number.

#include "e2e/e2e_engine.h"

#include "crypto/crypto_exception.h"
#include "crypto/signal/safety_number.h"
#include "e2e/e2e_texts.h"

namespace tazu {

bool E2eEngine::_noteIdentity(qint64 userId, const IdentityPublic &identity) {
    DeviceState &state = _s();
    if (userId == _userId && identity != _ownPublic) {
        throw TazuCryptoException(e2eText::foreignOwnIdentity);
    }
    const QString text = identity.base64String();
    const auto seen = state.seen().find(userId);
    if (seen == state.seen().end()) {
        // A first sight is accepted silently.
        state.seen().insert(userId, text);
        return false;
    }
    if (*seen == text) {
        return false;
    }
    *seen = text;
    // The verified mark stays on the old identity: while it differs from the
    // one seen, the contact is held until the user acknowledges the change.
    const bool wasVerified = state.verified().contains(userId);
    state.changed().insert(userId, _now());
    // Sessions made with the old identity must not carry anything further;
    // records without a current session stay.
    const QString prefix = QString::number(userId) + QLatin1Char(':');
    auto &sessions = state.sessions();
    for (auto it = sessions.begin(); it != sessions.end();) {
        const bool stale = it.key().startsWith(prefix) && it->current() && it->current()->identity() != identity;
        it = stale ? sessions.erase(it) : std::next(it);
    }
    if (_onIdentityChanged) {
        _onIdentityChanged(userId, wasVerified);
    }
    return true;
}

QCoro::Task<void> E2eEngine::noteProfile(UserPublic user) {
    if (!user.identity || !_state) {
        co_return;
    }
    auto self = shared_from_this();
    auto action = _locked([self, user] { return self->_noteProfile(user); });
    co_await std::move(action);
}

bool E2eEngine::isHeld(qint64 userId) const {
    if (!_state || userId == _userId) {
        return false;
    }
    const auto verified = _state->verified().constFind(userId);
    return verified != _state->verified().cend() && *verified != _state->seen().value(userId);
}

QCoro::Task<void> E2eEngine::_noteProfile(UserPublic user) {
    const IdentityPublic identity = IdentityPublic::fromBase64(*user.identity);
    if (_ownGuard.refuses(user.id, identity, e2eText::fromProfile)) {
        co_return;
    }
    const std::optional<QString> before =
        _s().seen().contains(user.id) ? std::optional<QString>(_s().seen().value(user.id)) : std::nullopt;
    _noteIdentity(user.id, identity);
    if (_s().seen().value(user.id) != before) {
        co_await _save();
    }
}

bool E2eEngine::isVerified(qint64 userId, const std::optional<QString> &identity) const {
    if (!identity || !_state) {
        return false;
    }
    // A mark left on an identity that changed since verifies nothing.
    const auto verified = _state->verified().constFind(userId);
    return verified != _state->verified().cend() && *verified == *identity &&
           _state->seen().value(userId, *identity) == *identity;
}

QCoro::Task<void> E2eEngine::setVerified(qint64 userId, QString identity, bool verified) {
    auto self = shared_from_this();
    auto action =
        _locked([self, userId, identity, verified] { return self->_setVerified(userId, identity, verified); });
    co_await std::move(action);
}

QCoro::Task<void> E2eEngine::_setVerified(qint64 userId, QString identity, bool verified) {
    DeviceState &state = _s();
    if (verified) {
        // Only a well-formed identity is ever marked; stored in its one text form.
        const QString text = IdentityPublic::fromBase64(identity).base64String();
        state.verified().insert(userId, text);
        state.seen().insert(userId, text);
        state.changed().remove(userId);
    } else {
        state.verified().remove(userId);
    }
    co_await _save();
    _release();
}

QCoro::Task<void> E2eEngine::acknowledgeIdentity(qint64 userId) {
    auto self = shared_from_this();
    auto action = _locked([self, userId] { return self->_acknowledgeIdentity(userId); });
    co_await std::move(action);
}

QCoro::Task<void> E2eEngine::_acknowledgeIdentity(qint64 userId) {
    DeviceState &state = _s();
    const bool held = isHeld(userId);
    if (held) {
        // Understood: the new identity is accepted, though no longer verified.
        state.verified().remove(userId);
    }
    if (state.changed().remove(userId) > 0 || held) {
        co_await _save();
    }
    if (held) {
        _release();
    }
}

void E2eEngine::_release() {
    std::exchange(_released, Completer<>()).complete();
}

QCoro::Task<void> E2eEngine::_untilReleased() {
    const Completer<> released = _released;
    co_await released;
}

std::optional<qint64> E2eEngine::identityChangedAt(qint64 userId) const {
    if (!_state) {
        return std::nullopt;
    }
    const auto changed = _state->changed().constFind(userId);
    return changed == _state->changed().cend() ? std::nullopt : std::optional<qint64>(*changed);
}

QCoro::Task<QString> E2eEngine::safetyNumber(qint64 peerUserId, QString peerIdentity) {
    co_return SafetyNumber::digits(_ownPublic, _userId, peerUserId, IdentityPublic::fromBase64(peerIdentity));
}

QCoro::Task<QByteArray> E2eEngine::safetyQr(qint64 peerUserId, QString peerIdentity) {
    co_return SafetyNumber::qr(_ownPublic, _userId, peerUserId, IdentityPublic::fromBase64(peerIdentity));
}

} // namespace tazu
