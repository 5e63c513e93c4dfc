#include "app/state/sticker.h"

#include "app/data/content_reader.h"
#include "protocol/json_write.h"

namespace tazu {

Json Sticker::toJson() const {
    Json out = Json::object();
    out["media"] = media.toJson();
    out["added"] = added;
    if (from) {
        out["from"] = jsonValue(*from);
    }
    return out;
}

Sticker Sticker::fromJson(const Json &map) {
    const ContentReader r(map, QStringLiteral("sticker"));
    const Json *media = jsonField(map, "media");
    if (!media || !media->is_object()) {
        throw r.error("media", QStringLiteral("ожидался объект"));
    }
    // The list is the user's own, but any device of the account may have
    // written it: only a complete, uploaded reference is taken.
    return Sticker{MediaRef::fromJson(*media, MediaRef::Origin::received), r.intOrNone("added").value_or(0),
                   r.strOrNone("from")};
}

} // namespace tazu
