/*
 * Holds the vault key and the vault it opens, and seals the per-user documents with keys derived
 * from that key. setKey must come before load, sealBlob and openBlob, which throw a StateError
 * without it. load fetches the sealed vault, creates and stores a new one if there is none in the
 * current format, then makes sure the server has its identity. Sealing documents needs only the
 * vault key, not the opened vault. After each answer load checks that the model lives and the
 * account is the same, and otherwise leaves quietly.
 */
#include "app/state/vault_model.h"

#include "app/account/account_context.h"
#include "app/net/api.h"
#include "crypto/bytes.h"
#include "crypto/crypto_exception.h"
#include "crypto/labels.h"
#include "crypto/prim.h"
#include "protocol/api_error.h"
#include "protocol/vault_dto.h"

#include <QPointer>

#include <cstdio>

namespace tazu {

namespace {

const QString kNoVaultKey = QStringLiteral("Нет ключа сейфа");
const QString kNotOpen = QStringLiteral("Сейф не открыт");
const QString kVaultPath = QStringLiteral("/api/vault");
constexpr char kVaultMagic[] = "TVLT";
constexpr int kMaxDepth = 64;

// The vault format this client reads; older blobs are replaced.
bool isCurrentFormat(const QByteArray &blob) {
    // Bytes 0 to 3 are the magic and byte 4 is the version; the size check comes first so that
    // at(4) stays within the blob.
    return blob.size() >= 5 && blob.startsWith(kVaultMagic) && blob.at(4) == AccountVault::version;
}

ApiError wrongVaultKey() {
    return ApiError(401, QStringLiteral("unauthorized"), QStringLiteral("Сейф не открывается — войдите заново"));
}

Json parseAnyJson(const QByteArray &text) {
    try {
        return Json::parse(text.constBegin(), text.constEnd(), [](int depth, Json::parse_event_t, Json &) {
            // Depth 64 passes and 65 throws. Nesting is bounded because work on the parsed value,
            // such as dump(), recurses once per level.
            if (depth > kMaxDepth) {
                throw FormatError(QStringLiteral("слишком глубокая вложенность JSON"));
            }
            return true;
        });
    } catch (const Json::exception &) {
        throw FormatError(QStringLiteral("неверный JSON"));
    }
}

} // namespace

VaultModel::VaultModel(AccountContext &account) : _account(account) {}

QByteArray VaultModel::key() const {
    if (!_vaultKey) {
        throw StateError(kNoVaultKey);
    }
    return *_vaultKey;
}

void VaultModel::setKey(QByteArray key) {
    _vaultKey = std::move(key);
}

const AccountVault &VaultModel::account() const {
    if (!_vault) {
        throw StateError(kNotOpen);
    }
    return *_vault;
}

QCoro::Task<void> VaultModel::load() {
    // Taken first, so a missing key fails before any request is made.
    const QByteArray vaultKey = key();
    (void)_account.api();
    QPointer<VaultModel> self(this);
    const qint64 scope = _account.generation();
    // The order matters: `self` is tested first, so _account is not read through a model that is
    // gone.
    const auto stale = [&self, scope, this] { return !self || _account.generation() != scope; };

    std::optional<VaultDto> stored;
    try {
        stored = VaultDto::fromJson(co_await _account.api().get(kVaultPath));
    } catch (const ApiError &error) {
        // A 404 leaves `stored` empty, which leads to a new vault with version 0. Other errors
        // must not, or a passing server failure would start a new vault.
        if (error.status() != 404) {
            throw;
        }
    }
    // Every answer that comes after the account changed belongs to the old
    // one: it must neither land in this model nor be acted on.
    if (stale()) {
        co_return;
    }
    std::optional<AccountVault> vault;
    qint64 version = 0;
    if (stored) {
        version = stored->version;
        if (isCurrentFormat(stored->blob)) {
            try {
                vault = AccountVault::open(stored->blob, vaultKey);
            } catch (const TazuCryptoException &) {
                // A vault that is present but does not open ends the load here. Going on would
                // replace it with a fresh one and lose the keys inside.
                throw wrongVaultKey();
            }
        } else {
            std::fprintf(stderr, "сейф старого образца — заводится заново\n");
        }
    }
    if (!vault) {
        AccountVault fresh = AccountVault::generate();
        bool taken = false;
        try {
            // Sent with the version just read, for example 3 when replacing an older format at
            // version 3, so that a store by another device in between shows up as a 409.
            Json body = VaultDto{version, fresh.seal(vaultKey)}.toJson();
            const J reply = co_await _account.api().put(kVaultPath, std::move(body));
            (void)reply.integer("version");
        } catch (const ApiError &error) {
            if (error.status() != 409) {
                throw;
            }
            // Only noted here, since C++ allows no co_await in a catch handler; the other vault is
            // fetched below.
            taken = true;
        }
        if (stale()) {
            co_return;
        }
        if (taken) {
            // Another device of the account stored its vault first: that one holds.
            const VaultDto other = VaultDto::fromJson(co_await _account.api().get(kVaultPath));
            if (stale()) {
                co_return;
            }
            vault = AccountVault::open(other.blob, vaultKey);
        } else {
            vault = std::move(fresh);
        }
    }
    // Set before the identity is published, so account() already works during that request, while
    // changed() waits until it is done.
    _vault = vault;

    const QString identity = vault->identity().publicIdentity().base64String();
    const std::optional<MeDto> &me = _account.me();
    // An unknown profile counts as a difference, so the identity is sent then as well.
    if (!me || me->user.identity != identity) {
        Json body = Json::object();
        body["identity"] = identity.toStdString();
        const J reply = co_await _account.api().put(QStringLiteral("/api/me/identity"), std::move(body));
        if (stale()) {
            co_return;
        }
        _account.setMe(MeDto::fromJson(reply));
    }
    emit changed();
}

void VaultModel::clear() {
    _vaultKey.reset();
    _vault.reset();
    emit changed();
}

QByteArray VaultModel::_blobKey(const QString &name) const {
    const QByteArray label = labels::bytes(labels::userBlob);
    // The name is part of the derivation, so "chats" and "stickers" are sealed under different
    // keys.
    return Prim::hkdf(key(), label + '/' + name.toUtf8(), label);
}

QByteArray VaultModel::_blobAad(const QString &name) const {
    const std::optional<MeDto> &me = _account.me();
    // For user 42 the document "chats" gives "chats|42", and "chats|0" while the profile is
    // unknown. Opening needs exactly the bytes used for sealing, so bytes sealed for one user or
    // name do not open for another.
    return name.toUtf8() + '|' + QByteArray::number(me ? me->user.id : 0);
}

QByteArray VaultModel::sealBlob(const QString &name, const Json &document) const {
    // A fresh nonce for each seal is essential: the key for a name stays the same, and AES-GCM
    // breaks down when a nonce repeats under one key.
    const QByteArray nonce = randomBytes(Prim::nonceSize);
    const QByteArray blobKey = _blobKey(name);
    return nonce + Prim::aesGcmSeal(blobKey, nonce, jsonText(document), _blobAad(name));
}

Json VaultModel::openBlob(const QString &name, const QByteArray &bytes) const {
    const QByteArray blobKey = _blobKey(name);
    // first() and sliced() require that many bytes, so shorter input is refused before it is cut
    // into nonce and ciphertext.
    if (bytes.size() < Prim::nonceSize) {
        throw FormatError(QString::fromUtf8(cryptoText::corruptData));
    }
    const QByteArray plain =
        Prim::aesGcmOpen(blobKey, bytes.first(Prim::nonceSize), bytes.sliced(Prim::nonceSize), _blobAad(name));
    return parseAnyJson(plain);
}

} // namespace tazu
