#include "app/data/p2p_file_info.h"

#include "app/data/content_reader.h"

namespace tazu {

P2pFileInfo P2pFileInfo::fromJson(const Json &map) {
    const ContentReader r(map, QStringLiteral("p2p"));
    P2pFileInfo info;
    info.id = r.str("id");
    info.name = r.strOrNone("name").value_or(QStringLiteral("файл"));
    info.size = r.integer("size");
    info.mime = r.strOrNone("mime").value_or(QStringLiteral("application/octet-stream"));
    info.dev = r.integer("dev");
    return info;
}

Json P2pFileInfo::toJson() const {
    return Json{
        {"id", id.toStdString()},
        {"name", name.toStdString()},
        {"size", size},
        {"mime", mime.toStdString()},
        {"dev", dev},
    };
}

} // namespace tazu
