#include "app/data/media_ref.h"

#include "app/data/content_reader.h"
#include "protocol/json_write.h"
#include "protocol/media_id.h"
#include "util/error.h"

namespace tazu {

namespace {

constexpr qsizetype kMediaKeyLength = 32;
constexpr qsizetype kCipherHashLength = 64;

// The id becomes a URL path and a cache file name and the key goes to AES:
// only the one known form of each passes.
void checkComplete(const MediaRef &ref, const ContentReader &r) {
    if (!isMediaId(ref.id)) {
        throw r.error("id", QStringLiteral("ожидался id медиафайла"));
    }
    if (ref.key.size() != kMediaKeyLength) {
        throw r.error("key", QStringLiteral("ожидался ключ из 32 байт"));
    }
    if (ref.cipherHash && !isLowerHex(*ref.cipherHash, kCipherHashLength)) {
        throw r.error("cipherHash", QStringLiteral("ожидался SHA-256 в шестнадцатеричном виде"));
    }
}

} // namespace

Json MediaRef::toJson() const {
    Json out = Json::object();
    out["id"] = jsonValue(id);
    out["cipherHash"] = jsonValue(cipherHash);
    out["cipherSize"] = jsonValue(cipherSize);
    out["chat"] = jsonValue(chat);
    out["key"] = jsonBytes(key);
    out["size"] = size;
    out["mime"] = jsonValue(mime);
    out["name"] = name.isEmpty() ? Json() : jsonValue(name);
    out["w"] = jsonValue(w);
    out["h"] = jsonValue(h);
    out["dur"] = dur ? Json(*dur) : Json();
    out["thumb"] = jsonBytes(thumb);
    out["wave"] = jsonBytes(wave);
    return compact(std::move(out));
}

MediaRef MediaRef::fromJson(const Json &map, Origin origin) {
    const ContentReader r(map, QStringLiteral("media"));
    MediaRef ref;
    ref.id = r.str("id");
    ref.cipherHash = r.strOrNone("cipherHash");
    ref.cipherSize = r.countOrNone("cipherSize");
    ref.chat = r.countOrNone("chat");
    ref.key = r.bytes("key");
    ref.size = r.count("size");
    ref.mime = r.strOrNone("mime").value_or(QStringLiteral("application/octet-stream"));
    ref.name = r.strOrNone("name").value_or(QString());
    ref.w = r.countOrNone("w");
    ref.h = r.countOrNone("h");
    ref.dur = r.secondsOrNone("dur");
    ref.thumb = r.bytesOrNone("thumb");
    ref.wave = r.bytesOrNone("wave");
    const bool pendingAllowed = origin == Origin::ownUnsent;
    if (!(pendingAllowed && ref.isPending())) {
        checkComplete(ref, r);
    }
    return ref;
}

} // namespace tazu
