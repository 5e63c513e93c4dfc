/*
 * Decodes and checks the fields of a message request before they reach the store. Only the outer
 * form is looked at: decoded sizes, counts, device ids and leading format bytes; the sealed
 * content itself is not opened. A SealedVersion is returned only when every part has passed, since
 * the first bad field throws.
 */
#include "api/message_input.h"

#include "api/api_errors.h"
#include "api/input_rules.h"
#include "protocol/j.h"

namespace tazu::server {

namespace {

constexpr qsizetype kMinBody = 29;
constexpr qsizetype kMaxBody = 1024 * 1024;
constexpr qsizetype kMaxKeys = 2000;
constexpr qsizetype kMinEnvelope = 60;
constexpr qsizetype kMaxEnvelope = 8 * 1024;
constexpr qsizetype kHistoryBytes = 61;
constexpr char kHistoryFormat = 0x01;
constexpr qsizetype kMaxClientId = 64;
constexpr qsizetype kMaxMentions = 64;
// Every envelope starts "TS" 1; a pre-key one then has 2.
const QByteArray kEnvelopeMagic = QByteArrayLiteral("TS\x01");
const QByteArray kPreKeyMagic = QByteArrayLiteral("TS\x01\x02");

// A decimal device id as a JSON key: digits only, no leading zero.
std::optional<qint64> deviceKey(const std::string &key) {
    const QString text = QString::fromStdString(key);
    bool ok = false;
    const qint64 id = text.toLongLong(&ok);
    // Printing the number back catches other spellings: "07" and "+7" both parse as 7 but differ
    // from "7", so they are refused. Two keys of one request can therefore not name the same
    // device.
    if (!ok || id <= 0 || text != QString::number(id)) {
        return std::nullopt;
    }
    return id;
}

} // namespace

SealedVersion MessageInput::version(const J &body) {
    SealedVersion version;
    version.body = body.bytes("body");
    if (version.body.size() < kMinBody) {
        throw errors::badField(QStringLiteral("body"));
    }
    if (version.body.size() > kMaxBody) {
        throw errors::tooLarge();
    }
    const J keys = body.obj("keys");
    // Counted before any envelope is decoded, which bounds the work of the loop below.
    if (keys.map().size() > static_cast<std::size_t>(kMaxKeys)) {
        throw errors::badField(QStringLiteral("keys"));
    }
    for (const auto &[key, value] : keys.map().items()) {
        const auto deviceId = deviceKey(key);
        if (!deviceId) {
            throw errors::badField(QStringLiteral("keys"));
        }
        const QByteArray envelope = InputRules::boundedBytes(keys, key, kMinEnvelope, kMaxEnvelope);
        if (!envelope.startsWith(kEnvelopeMagic)) {
            throw errors::badField(InputRules::pathOf(keys, key));
        }
        version.keys.insert(*deviceId, envelope);
    }
    version.history = historyRecord(body, "history");
    // Mentions are optional and only checked here; they do not become part of the returned
    // version.
    if (body.has("mentions") && body.intList("mentions").size() > kMaxMentions) {
        throw errors::badField(QStringLiteral("mentions"));
    }
    return version;
}

QString MessageInput::clientId(const J &body) {
    const QString id = body.str("clientId");
    if (id.isEmpty() || id.size() > kMaxClientId) {
        throw errors::badField(QStringLiteral("clientId"));
    }
    return id;
}

QByteArray MessageInput::historyRecord(const J &object, std::string_view key) {
    // Equal bounds demand the exact length, which also guarantees that at(0) below has a byte to
    // read.
    const QByteArray record = InputRules::boundedBytes(object, key, kHistoryBytes, kHistoryBytes);
    if (record.at(0) != kHistoryFormat) {
        throw errors::badField(InputRules::pathOf(object, key));
    }
    return record;
}

// The longer prefix begins with the general one, so such an envelope also passes the check in
// version().
bool MessageInput::isPreKeyEnvelope(const QByteArray &envelope) {
    return envelope.startsWith(kPreKeyMagic);
}

} // namespace tazu::server
