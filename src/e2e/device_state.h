#pragma once

#include "crypto/signal/one_time_pre_key.h"
#include "crypto/signal/session_record.h"
#include "crypto/signal/signed_pre_key.h"
#include "protocol/j.h"

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QString>

#include <optional>
#include <string>

namespace tazu {

class IdentityKeyPair;

// What the end-to-end engine remembers about one account on this device
// between runs: its server device id, its pre-keys with their private
// halves, every pairwise session, the identities seen and verified, and the
// history records still to upload. Holds private keys: it is kept only on
// this device, sealed.
//
// Maps keep their entries in key order; one-time pre-key ids only grow, so
// that is also the order they were added in.
class DeviceState final {
public:
    // At most this many one-time pre-keys after every addition.
    static constexpr qsizetype maxOneTime = 500;
    // One-time pre-keys made for a new state.
    static constexpr qsizetype initialOneTime = 100;

    // One queued history record of a message.
    struct QueuedHistory final {
        qint64 messageId = 0;
        QByteArray record;

        friend bool operator==(const QueuedHistory &, const QueuedHistory &) = default;
    };

    DeviceState(qint64 device, QString identity, SignedPreKey signedPreKey, qint64 user);

    // A new state for this device: signed pre-key 1 and one-time pre-keys 1 to 100.
    [[nodiscard]] static DeviceState create(qint64 device, const IdentityKeyPair &identity, qint64 user);
    // The text under which the sessions with one peer device are kept: "user:device".
    [[nodiscard]] static QString sessionKey(qint64 userId, qint64 deviceId);
    // The stored form; any malformed part fails the whole read.
    [[nodiscard]] static DeviceState fromJson(const J &json);

    // `count` new one-time pre-keys under the next ids, in id order; the
    // oldest beyond 500 are dropped.
    QList<OneTimePreKey> addOneTime(qsizetype count);
    // A one-time pre-key a peer's session used up; nothing when it is gone already.
    void removeOneTime(qint64 id);
    // The current signed pre-key becomes the previous one (the one before is dropped).
    void rotateSignedPreKey(SignedPreKey next);

    [[nodiscard]] Json toJson() const;
    // The text of toJson(), written without building the whole tree: the
    // state is written after every message.
    [[nodiscard]] QByteArray text() const;

    [[nodiscard]] qint64 user() const noexcept { return _user; }
    [[nodiscard]] qint64 device() const noexcept { return _device; }
    // Base64 of the account identity this state was made for.
    [[nodiscard]] const QString &identity() const noexcept { return _identity; }
    [[nodiscard]] const SignedPreKey &signedPreKey() const noexcept { return _signedPreKey; }
    [[nodiscard]] const std::optional<SignedPreKey> &previousSignedPreKey() const noexcept {
        return _previousSignedPreKey;
    }
    [[nodiscard]] const QMap<qint64, OneTimePreKey> &oneTime() const noexcept { return _oneTime; }
    [[nodiscard]] qint64 nextOneTimeId() const noexcept { return _nextOneTimeId; }

    // Session records by session key.
    [[nodiscard]] QMap<QString, SessionRecord> &sessions() noexcept { return _sessions; }
    [[nodiscard]] const QMap<QString, SessionRecord> &sessions() const noexcept { return _sessions; }
    // User id -> base64 identity last seen.
    [[nodiscard]] QMap<qint64, QString> &seen() noexcept { return _seen; }
    [[nodiscard]] const QMap<qint64, QString> &seen() const noexcept { return _seen; }
    // User id -> base64 identity the user of this device marked as verified.
    [[nodiscard]] QMap<qint64, QString> &verified() noexcept { return _verified; }
    [[nodiscard]] const QMap<qint64, QString> &verified() const noexcept { return _verified; }
    // User id -> when a change of that user's identity was last seen (ms since the epoch).
    [[nodiscard]] QMap<qint64, qint64> &changed() noexcept { return _changed; }
    [[nodiscard]] const QMap<qint64, qint64> &changed() const noexcept { return _changed; }
    // Chat id -> history records still to upload, in queue order.
    [[nodiscard]] QMap<qint64, QList<QueuedHistory>> &pendingHistory() noexcept { return _pendingHistory; }
    [[nodiscard]] const QMap<qint64, QList<QueuedHistory>> &pendingHistory() const noexcept {
        return _pendingHistory;
    }

private:
    qint64 _user;
    qint64 _device;
    QString _identity;
    SignedPreKey _signedPreKey;
    std::optional<SignedPreKey> _previousSignedPreKey;
    QMap<qint64, OneTimePreKey> _oneTime;
    // The text of the one-time pre-keys, kept until they change: the state
    // is written after every message, the keys change seldom.
    mutable std::optional<std::string> _oneTimeText;
    qint64 _nextOneTimeId = 1;
    QMap<QString, SessionRecord> _sessions;
    QMap<qint64, QString> _seen;
    QMap<qint64, QString> _verified;
    QMap<qint64, qint64> _changed;
    QMap<qint64, QList<QueuedHistory>> _pendingHistory;
};

} // namespace tazu
