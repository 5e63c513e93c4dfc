#pragma once

#include "protocol/j.h"

#include <QString>

namespace tazu {

// A file offered directly from one device, carried in content of kind "p2p".
struct P2pFileInfo final {
    QString id;
    QString name = QStringLiteral("файл");
    qint64 size = 0;
    QString mime = QStringLiteral("application/octet-stream");
    qint64 dev = 0; // the offering device

    // A missing id, size or dev, or a mistyped value, is a FormatError.
    [[nodiscard]] static P2pFileInfo fromJson(const Json &map);
    // All five keys: id, name, size, mime, dev.
    [[nodiscard]] Json toJson() const;
};

} // namespace tazu
