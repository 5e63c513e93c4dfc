#pragma once

#include "auth/device_info.h"
#include "store/challenge_store.h"

#include <QString>

namespace tazu::server {

class MailSink;
class ServerMeta;
struct UserRow;

struct IssuedChallenge {
    QString id;
    QString emailHint;
};

// Six-digit codes sent to an address: valid ten minutes, five attempts,
// single use. Stored only as a keyed hash.
class CodeChallenges final {
public:
    CodeChallenges(ChallengeStore &store, const ServerMeta &meta, MailSink &mail)
        : _store(store), _meta(meta), _mail(mail) {}

    // `purpose` is "login" (the device is kept for the session to open) or "email".
    IssuedChallenge issue(const QString &purpose, const UserRow &user, const QString &email,
                          const SessionDeviceInfo &device = {});
    // The challenge when `code` opens it; each wrong code counts an attempt.
    // Every refusal is 400 bad_code. `userId`, when given, must own it.
    ChallengeRow redeem(const QString &id, const QString &code, const QString &purpose,
                        std::optional<qint64> userId = std::nullopt);

    // "a***@example.org"
    [[nodiscard]] static QString hintOf(const QString &email);

private:
    [[nodiscard]] QByteArray _hash(const QString &id, const QString &code) const;

    ChallengeStore &_store;
    const ServerMeta &_meta;
    MailSink &_mail;
};

} // namespace tazu::server
