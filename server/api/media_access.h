#pragma once

#include "store/media_store.h"

namespace tazu::server {

struct ServerContext;

class MediaAccess final {
public:
    MediaAccess() = delete;

    // The record of a media id; 404 for anything else.
    [[nodiscard]] static MediaRow known(ServerContext &ctx, const QString &id);
    // The same, readable by the user: public media by anyone, chat media by
    // the chat's current members (403 otherwise).
    static MediaRow require(ServerContext &ctx, const QString &id, qint64 userId);
};

} // namespace tazu::server
