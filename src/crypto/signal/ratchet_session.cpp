#include "crypto/signal/ratchet_session.h"

#include "crypto/crypto_exception.h"
#include "crypto/labels.h"
#include "crypto/openssl_util.h"
#include "crypto/prim.h"
#include "crypto/signal/identity_public.h"
#include "crypto/signal/key_json.h"
#include "crypto/signal/ratchet_header.h"
#include "crypto/signal/stored_json.h"
#include "protocol/json_write.h"

namespace tazu {

namespace {

constexpr qsizetype kChainKeySize = 32;
constexpr qsizetype kAdSize = 2 * IdentityPublic::size;
// The header carries counters as u32; a stored count may reach one past that.
constexpr qint64 kMaxHeaderCounter = 0xFFFFFFFFLL;
constexpr qint64 kMaxStoredCounter = kMaxHeaderCounter + 1;

constexpr char kNoSendingChain[] = "Писать можно после первого сообщения собеседника";
constexpr char kChainExhausted[] = "Цепочка сообщений сеанса исчерпана";

struct ChainStep {
    QByteArray next;
    QByteArray seed;
};

ChainStep kdfChain(const QByteArray &ck) {
    return {Prim::hmacSha256(ck, QByteArray(1, '\x02')), Prim::hmacSha256(ck, QByteArray(1, '\x01'))};
}

struct RootStep {
    QByteArray rk;
    QByteArray ck;
};

RootStep kdfRoot(const QByteArray &rk, const QByteArray &dhOutput) {
    const QByteArray out = Prim::hkdf(dhOutput, labels::bytes(labels::ratchetRoot), rk, 64);
    return {out.first(32), out.sliced(32)};
}

struct MessageKeys {
    QByteArray key;
    QByteArray nonce;
};

MessageKeys messageKeys(const QByteArray &seed) {
    const QByteArray out = Prim::hkdf(seed, labels::bytes(labels::ratchetMessage), {}, Prim::keySize + Prim::nonceSize);
    return {out.first(Prim::keySize), out.sliced(Prim::keySize)};
}

QByteArray openWith(const QByteArray &seed, const QByteArray &body, const QByteArray &aad) {
    const MessageKeys keys = messageKeys(seed);
    return Prim::aesGcmOpen(keys.key, keys.nonce, body, aad);
}

// Skip ids name a message by its chain's ratchet key and its number there.
QString skipIdPrefix(const QByteArray &dh) {
    return b64e(dh) + QLatin1Char(':');
}

QString skipId(const QByteArray &dh, qint64 n) {
    return skipIdPrefix(dh) + QString::number(n);
}

Json optionalBytesJson(const std::optional<QByteArray> &bytes) {
    return bytes ? Json(b64Text(*bytes)) : Json();
}

} // namespace

RatchetSession::RatchetSession(DhKeyPair dhs, QByteArray rk, QByteArray ad)
    : _dhs(std::move(dhs)), _rk(std::move(rk)), _ad(std::move(ad)) {
    ossl::requireSize(_rk, kChainKeySize, "корневой ключ");
    ossl::requireSize(_ad, kAdSize, "связанные данные сеанса");
}

RatchetSession RatchetSession::initInitiator(const QByteArray &ad, const QByteArray &peerSignedPreKey,
                                             const QByteArray &sharedKey) {
    return _initInitiator(ad, peerSignedPreKey, sharedKey, DhKeyPair::generate());
}

RatchetSession RatchetSession::_initInitiator(const QByteArray &ad, const QByteArray &peerSignedPreKey,
                                              const QByteArray &sharedKey, DhKeyPair ratchetKey) {
    ossl::requireSize(sharedKey, kChainKeySize, "общий ключ");
    const RootStep root = kdfRoot(sharedKey, ratchetKey.agree(peerSignedPreKey));
    RatchetSession session(std::move(ratchetKey), root.rk, ad);
    session._cks = root.ck;
    session._dhr = peerSignedPreKey;
    return session;
}

RatchetSession RatchetSession::initResponder(const QByteArray &ad, const QByteArray &sharedKey,
                                             const DhKeyPair &signedPreKeyPair) {
    return RatchetSession(signedPreKeyPair, sharedKey, ad);
}

QByteArray RatchetSession::encrypt(const QByteArray &plain) {
    if (!_cks) {
        throw StateError(QString::fromUtf8(kNoSendingChain));
    }
    if (_ns > kMaxHeaderCounter || _pn > kMaxHeaderCounter) {
        // A wrapped number would name a message the peer cannot find.
        throw StateError(QString::fromUtf8(kChainExhausted));
    }
    const ChainStep step = kdfChain(*_cks);
    const QByteArray header =
        RatchetHeader(_dhs.publicKey(), static_cast<quint32>(_pn), static_cast<quint32>(_ns)).bytes();
    const MessageKeys keys = messageKeys(step.seed);
    QByteArray message = header + Prim::aesGcmSeal(keys.key, keys.nonce, plain, _ad + header);
    _cks = step.next;
    ++_ns;
    return message;
}

QByteArray RatchetSession::decrypt(const QByteArray &message) {
    if (message.size() < minMessageSize) {
        throw TazuCryptoException(cryptoText::corruptSessionMessage);
    }
    const RatchetHeader header = RatchetHeader::parse(message);
    const QByteArray body = message.sliced(RatchetHeader::size);
    const QByteArray aad = _ad + message.first(RatchetHeader::size);

    const QString id = skipId(header.dh(), header.n());
    if (const auto seed = _skipped.find(id)) {
        QByteArray plain = openWith(*seed, body, aad);
        _skipped.remove(id);
        _written.reset();
        return plain;
    }

    // Every step below may fail; the session takes the result only after the
    // message has opened.
    RatchetSession copy = _copy();
    if (!copy._dhr || *copy._dhr != header.dh()) {
        copy._skipUntil(header.pn());
        copy._dhStep(header.dh());
    }
    copy._skipUntil(header.n());
    if (!copy._ckr) {
        // Only a message naming the peer's initial key, before any receiving
        // chain exists, gets here: nothing can open it.
        throw TazuCryptoException(cryptoText::cannotDecrypt);
    }
    const ChainStep step = kdfChain(*copy._ckr);
    copy._ckr = step.next;
    ++copy._nr;
    QByteArray plain = openWith(step.seed, body, aad);
    _take(std::move(copy));
    return plain;
}

void RatchetSession::_skipUntil(qint64 until) {
    if (!_ckr) {
        return;
    }
    if (until - _nr > maxSkip) {
        throw TazuCryptoException(cryptoText::tooManySkipped);
    }
    if (_nr >= until) {
        return;
    }
    const QString prefix = skipIdPrefix(*_dhr);
    QByteArray ck = *_ckr;
    for (; _nr < until; ++_nr) {
        ChainStep step = kdfChain(ck);
        _skipped.insert(prefix + QString::number(_nr), std::move(step.seed));
        ck = std::move(step.next);
    }
    _ckr = std::move(ck);
    _skipped.trimTo(maxSkipped);
}

void RatchetSession::_dhStep(const QByteArray &dh) {
    _pn = _ns;
    _ns = 0;
    _nr = 0;
    _dhr = dh;
    const RootStep receiving = kdfRoot(_rk, _dhs.agree(dh));
    _ckr = receiving.ck;
    _dhs = DhKeyPair::generate();
    const RootStep sending = kdfRoot(receiving.rk, _dhs.agree(dh));
    _rk = sending.rk;
    _cks = sending.ck;
}

RatchetSession RatchetSession::_copy() const {
    RatchetSession copy = *this;
    copy._written.reset();
    return copy;
}

void RatchetSession::_take(RatchetSession &&copy) {
    // The associated data is fixed for the session's life.
    QByteArray ad = std::move(_ad);
    *this = std::move(copy);
    _ad = std::move(ad);
    _written.reset();
}

Json RatchetSession::toJson() const {
    return jsonOfWritten(*this);
}

void RatchetSession::writeText(std::string &out) const {
    if (!_written) {
        Written written{"{", {}, {}};
        appendJsonField(written.head, "v", 1);
        appendJsonField(written.head, "dhs", _dhs.toJson());
        appendJsonField(written.head, "dhr", optionalBytesJson(_dhr));
        appendJsonField(written.head, "rk", b64Text(_rk));
        appendJsonField(written.middle, "ckr", optionalBytesJson(_ckr));
        appendJsonField(written.tail, "nr", _nr);
        appendJsonField(written.tail, "pn", _pn);
        appendJsonField(written.tail, "ad", b64Text(_ad));
        Json skip = Json::array();
        skip.get_ref<Json::array_t &>().reserve(static_cast<std::size_t>(_skipped.size()));
        _skipped.forEach([&skip](const QString &id, const QByteArray &seed) {
            Json entry = Json::array();
            entry.push_back(id.toStdString());
            entry.push_back(b64Text(seed));
            skip.push_back(std::move(entry));
        });
        appendJsonField(written.tail, "skip", skip);
        written.tail += '}';
        _written = std::move(written);
    }
    out += _written->head;
    appendJsonField(out, "cks", optionalBytesJson(_cks));
    out += _written->middle;
    appendJsonField(out, "ns", _ns);
    out += _written->tail;
}

RatchetSession RatchetSession::fromJson(const J &json) {
    RatchetSession session(DhKeyPair::fromJson(json.obj("dhs")), keyJson::fixedBytes(json, "rk", kChainKeySize),
                           keyJson::fixedBytes(json, "ad", kAdSize));
    session._dhr = storedJson::optionalBytes(json, "dhr", DhKeyPair::keySize);
    session._cks = storedJson::optionalBytes(json, "cks", kChainKeySize);
    session._ckr = storedJson::optionalBytes(json, "ckr", kChainKeySize);
    session._ns = storedJson::boundedInt(json, "ns", 0, kMaxStoredCounter);
    session._nr = storedJson::boundedInt(json, "nr", 0, kMaxStoredCounter);
    session._pn = storedJson::boundedInt(json, "pn", 0, kMaxStoredCounter);
    if (session._ckr && !session._dhr) {
        throw storedJson::fieldError(storedJson::pathOf(json, "dhr"), "цепочка приёма без ключа собеседника");
    }
    if (const Json *skip = storedJson::optionalList(json, "skip")) {
        const QString path = storedJson::pathOf(json, "skip");
        if (static_cast<qsizetype>(skip->size()) > maxSkipped) {
            throw storedJson::fieldError(path, "слишком много пропущенных ключей");
        }
        qsizetype index = 0;
        for (const Json &entry : *skip) {
            const QString entryPath = QStringLiteral("%1[%2]").arg(path).arg(index++);
            if (!entry.is_array() || entry.size() != 2) {
                throw storedJson::fieldError(entryPath, "ожидалась пара [номер, ключ]");
            }
            QByteArray seed = b64d(storedJson::text(entry[1], entryPath), entryPath);
            if (seed.size() != kChainKeySize) {
                throw storedJson::fieldError(entryPath, "ключ должен быть 32 байта");
            }
            session._skipped.insert(storedJson::text(entry[0], entryPath), std::move(seed));
        }
    }
    return session;
}

} // namespace tazu
