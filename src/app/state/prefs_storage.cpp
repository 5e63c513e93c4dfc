/*
 * Keeps one sealed device state per user id in the settings, as encoded text holding a nonce
 * followed by the AES-GCM output. save() and load() both derive the key through _key(), so they
 * agree as long as the vault key and user id are the same.
 */
#include "app/state/prefs_storage.h"

#include "app/prefs.h"
#include "crypto/bytes.h"
#include "crypto/labels.h"
#include "crypto/prim.h"
#include "util/detached.h"
#include "util/error.h"

namespace tazu {

PrefsStorage::PrefsStorage(Prefs &prefs, qint64 userId, std::optional<QByteArray> vaultKey)
    : _prefs(prefs), _userId(userId), _vaultKey(std::move(vaultKey)) {}

QByteArray PrefsStorage::stateKey(const QByteArray &vaultKey, qint64 userId) {
    const QByteArray label = labels::bytes(labels::deviceState);
    // The user id is part of the derivation, so two users with the same vault key get different
    // keys. Changing the label or this layout makes states already stored unreadable.
    return Prim::hkdf(vaultKey, label + '/' + QByteArray::number(userId), label);
}

QByteArray PrefsStorage::_key() const {
    if (!_vaultKey) {
        throw StateError(QStringLiteral("Нет ключа сейфа"));
    }
    return stateKey(*_vaultKey, _userId);
}

QCoro::Task<std::optional<Json>> PrefsStorage::load() {
    const std::optional<QString> stored = _prefs.deviceState(_userId);
    if (!stored) {
        co_return std::nullopt;
    }
    try {
        const QByteArray sealed = b64d(*stored, QStringLiteral("e2e"));
        // Inside the try on purpose: a missing vault key ends in none here, while the same call in
        // save() throws to the caller.
        const QByteArray key = _key();
        // first() and sliced() below require at least this many bytes.
        if (sealed.size() < Prim::nonceSize) {
            throw FormatError(QStringLiteral("запись слишком короткая"));
        }
        const QByteArray plain =
            Prim::aesGcmOpen(key, sealed.first(Prim::nonceSize), sealed.sliced(Prim::nonceSize));
        co_return std::optional<Json>(J::decode(plain).map());
    } catch (...) {
        // The engine then makes a fresh state for this device.
        reportDetachedFailure(QStringLiteral("состояние шифрования устройства не открылось"), std::current_exception());
    }
    co_return std::nullopt;
}

QCoro::Task<void> PrefsStorage::save(QByteArray text) {
    const QByteArray key = _key();
    // The key is the same at each save, and AES-GCM must not see a nonce twice under one key. It
    // goes in front of the sealed bytes, where load() cuts it off again.
    const QByteArray nonce = randomBytes(Prim::nonceSize);
    const QByteArray sealed = nonce + Prim::aesGcmSeal(key, nonce, text);
    _prefs.setDeviceState(_userId, b64e(sealed));
    co_return;
}

} // namespace tazu
