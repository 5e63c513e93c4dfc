#pragma once

#include "crypto/account_vault.h"
#include "protocol/j.h"

#include <QByteArray>
#include <QCoroTask>
#include <QObject>
#include <QString>

#include <optional>

namespace tazu {

class AccountContext;

// The signed-in account's vault key and its opened account vault: the
// identity and history keys that follow the user to every device. Fetches
// the sealed vault, makes one when the server has none, publishes the
// account's identity, and seals the small per-user documents kept on the
// server under keys derived from the vault key.
class VaultModel final : public QObject {
    Q_OBJECT

public:
    explicit VaultModel(AccountContext &account);

    // The vault key, or the StateError "Нет ключа сейфа".
    [[nodiscard]] QByteArray key() const;
    // Written by the client root only; this model never derives it.
    void setKey(QByteArray key);
    // The opened vault, or the StateError "Сейф не открыт".
    [[nodiscard]] const AccountVault &account() const;
    [[nodiscard]] bool isOpen() const { return _vault.has_value(); }

    // Fetches or creates the vault, then publishes the identity when the
    // server's copy differs.
    QCoro::Task<void> load();
    void clear();

    // nonce ‖ AES-GCM of the document's JSON, bound to its name and the user.
    [[nodiscard]] QByteArray sealBlob(const QString &name, const Json &document) const;
    // Any JSON value the sealed bytes hold; callers check its shape.
    [[nodiscard]] Json openBlob(const QString &name, const QByteArray &bytes) const;

signals:
    void changed();

private:
    [[nodiscard]] QByteArray _blobKey(const QString &name) const;
    [[nodiscard]] QByteArray _blobAad(const QString &name) const;

    AccountContext &_account;
    std::optional<QByteArray> _vaultKey;
    std::optional<AccountVault> _vault;
};

} // namespace tazu
