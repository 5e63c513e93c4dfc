#pragma once

#include "crypto/signal/dh_key_pair.h"
#include "crypto/signal/skipped_keys.h"
#include "protocol/j.h"

#include <QByteArray>
#include <QString>

#include <optional>
#include <string>

namespace tazu {

// The double-ratchet state of one pairwise session: a Diffie-Hellman ratchet
// over X25519 feeding a root chain, and symmetric sending and receiving
// chains. A ratchet message is the 40-byte header followed by AES-256-GCM of
// the plain bytes, bound to the session's associated data and the header.
// An opening either succeeds and advances the session, or fails and leaves
// it exactly as it was.
class RatchetSession final {
public:
    // At most this many message keys are derived ahead in one skip step.
    static constexpr qint64 maxSkip = 1000;
    // At most this many skipped seeds are kept; the oldest go first.
    static constexpr qsizetype maxSkipped = 2000;
    // Header + tag: nothing shorter can be a ratchet message.
    static constexpr qsizetype minMessageSize = 56;

    // The side that ran X3DH as initiator; it can send at once.
    [[nodiscard]] static RatchetSession initInitiator(const QByteArray &ad, const QByteArray &peerSignedPreKey,
                                                     const QByteArray &sharedKey);
    // The side that answers a pre-key message; it sends after its first opening.
    [[nodiscard]] static RatchetSession initResponder(const QByteArray &ad, const QByteArray &sharedKey,
                                                     const DhKeyPair &signedPreKeyPair);
    // Keys "v", "dhs", "dhr", "rk", "cks", "ckr", "ns", "nr", "pn", "ad", "skip".
    [[nodiscard]] static RatchetSession fromJson(const J &json);

    // initInitiator() with a given ratchet key pair, for known-answer tests.
    [[nodiscard]] static RatchetSession _initInitiator(const QByteArray &ad, const QByteArray &peerSignedPreKey,
                                                      const QByteArray &sharedKey, DhKeyPair ratchetKey);

    // A ratchet message; advances the sending chain.
    [[nodiscard]] QByteArray encrypt(const QByteArray &plain);
    // The plain bytes; the session advances only when the opening succeeds.
    [[nodiscard]] QByteArray decrypt(const QByteArray &message);

    [[nodiscard]] Json toJson() const;
    // Appends the text of toJson().
    void writeText(std::string &out) const;

    [[nodiscard]] const QByteArray &ad() const noexcept { return _ad; }

private:
    RatchetSession(DhKeyPair dhs, QByteArray rk, QByteArray ad);

    void _skipUntil(qint64 until);
    void _dhStep(const QByteArray &dh);
    [[nodiscard]] RatchetSession _copy() const;
    void _take(RatchetSession &&copy);

    // The stored text around the two fields a sending step changes ("cks"
    // and "ns"), kept until anything else changes: the device state is
    // written after every message.
    struct Written final {
        std::string head;
        std::string middle;
        std::string tail;
    };

    DhKeyPair _dhs;
    std::optional<QByteArray> _dhr;
    QByteArray _rk;
    std::optional<QByteArray> _cks;
    std::optional<QByteArray> _ckr;
    qint64 _ns = 0;
    qint64 _nr = 0;
    qint64 _pn = 0;
    QByteArray _ad;
    SkippedKeys _skipped;
    mutable std::optional<Written> _written;
};

} // namespace tazu
