/*
 * Issues one-time codes and redeems them later. Issuing stores a challenge with its purpose, user,
 * address and device, passes the plain code to the mail sink and gives the caller the challenge id
 * with a masked address. Redeeming needs that id together with the code and returns the stored
 * row, so the address and device are those given at issue.
 */
#include "auth/code_challenges.h"

#include "api/api_errors.h"
#include "auth/mail_sink.h"
#include "auth/secrets.h"
#include "clock.h"
#include "crypto/bytes.h"
#include "store/server_meta.h"
#include "store/user_store.h"

namespace tazu::server {

namespace {

constexpr qint64 kLifetimeMs = 10 * 60 * 1000;
constexpr int kMaxAttempts = 5;
constexpr int kIdBytes = 16;
constexpr quint32 kCodeSpace = 1000000;

// Uniform over 000000..999999: draws above the largest multiple are redrawn.
QString newCode() {
    // The limit is 4294967295 - 967295 = 4294000000, so each code comes from exactly 4294 draws;
    // without it the lower codes would come up slightly more often. A draw of 4000000042 gives
    // 000042.
    constexpr quint32 limit = 0xFFFFFFFFu - (0xFFFFFFFFu % kCodeSpace);
    for (;;) {
        const quint32 draw = readU32be(randomBytes(4), 0);
        if (draw < limit) {
            return QStringLiteral("%1").arg(draw % kCodeSpace, 6, 10, QLatin1Char('0'));
        }
    }
}

} // namespace

QString CodeChallenges::hintOf(const QString &email) {
    const qsizetype at = email.indexOf(QLatin1Char('@'));
    // A missing @ gives -1 and a leading one gives 0. Neither leaves a first letter to show, so
    // everything is masked.
    if (at <= 0) {
        return QStringLiteral("***");
    }
    return email.left(1) + QStringLiteral("***") + email.mid(at);
}

QByteArray CodeChallenges::_hash(const QString &id, const QString &code) const {
    // With the id in the hashed text, the same code in two challenges gives different hashes.
    return hmacSha256(_meta.secret(), (QStringLiteral("code|") + id + QLatin1Char('|') + code).toUtf8());
}

IssuedChallenge CodeChallenges::issue(const QString &purpose, const UserRow &user, const QString &email,
                                      const SessionDeviceInfo &device) {
    ChallengeRow row;
    row.id = randomHex(kIdBytes);
    row.purpose = purpose;
    row.userId = user.id;
    row.email = email;
    const QString code = newCode();
    row.codeHash = _hash(row.id, code);
    row.createdAt = nowMs();
    row.expiresAt = row.createdAt + kLifetimeMs;
    row.deviceName = device.name;
    row.devicePlatform = device.platform;
    // Stored before delivery, so a code that arrives can already be redeemed.
    _store.create(row);
    _mail.deliver(MailedCode{row.id, code, purpose, email, user.username, row.createdAt});
    return IssuedChallenge{row.id, hintOf(email)};
}

ChallengeRow CodeChallenges::redeem(const QString &id, const QString &code, const QString &purpose,
                                    std::optional<qint64> userId) {
    auto row = _store.byId(id);
    // The instant of expiry already counts as expired. After five wrong codes even the right one
    // is refused.
    if (!row || row->purpose != purpose || row->used || nowMs() >= row->expiresAt || row->attempts >= kMaxAttempts
        || (userId && row->userId != *userId)) {
        throw errors::badCode();
    }
    if (!bytesEqual(_hash(row->id, code.trimmed()), row->codeHash)) {
        _store.countAttempt(row->id);
        throw errors::badCode();
    }
    // Marked before the row is returned, so the code is spent even if the caller then fails.
    _store.markUsed(row->id);
    return *row;
}

} // namespace tazu::server
