#include "protocol/media_id.h"

namespace tazu {

namespace {

constexpr qsizetype kMediaIdLength = 32;

} // namespace

bool isLowerHex(QStringView text, qsizetype length) {
    if (text.size() != length) {
        return false;
    }
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        if (!((u >= u'0' && u <= u'9') || (u >= u'a' && u <= u'f'))) {
            return false;
        }
    }
    return true;
}

bool isMediaId(QStringView id) {
    return isLowerHex(id, kMediaIdLength);
}

std::optional<QString> mediaIdOrNone(const std::optional<QString> &id) {
    if (id && isMediaId(*id)) {
        return id;
    }
    return std::nullopt;
}

} // namespace tazu
