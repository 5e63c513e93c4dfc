#pragma once

#include "e2e/e2e_storage.h"

#include <QByteArray>

#include <optional>

namespace tazu {

class Prefs;

// The engine's device state, sealed in the settings under a key derived
// from the vault key. Bound to the account it was made for: a late save
// after an account change still seals with that account's key and lands
// under that account's settings key.
class PrefsStorage final : public E2eStorage {
public:
    PrefsStorage(Prefs &prefs, qint64 userId, std::optional<QByteArray> vaultKey);

    // None when nothing is stored or the stored state does not open (printed).
    QCoro::Task<std::optional<Json>> load() override;
    // Fails with "Нет ключа сейфа" when the account had no vault key.
    QCoro::Task<void> save(QByteArray text) override;

    // The sealing key of a user's device state.
    [[nodiscard]] static QByteArray stateKey(const QByteArray &vaultKey, qint64 userId);

private:
    [[nodiscard]] QByteArray _key() const;

    Prefs &_prefs;
    const qint64 _userId;
    const std::optional<QByteArray> _vaultKey;
};

} // namespace tazu
