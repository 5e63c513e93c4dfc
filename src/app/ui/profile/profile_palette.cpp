#include "app/ui/profile/profile_palette.h"

namespace tazu {

QColor ProfilePalette::color(qint64 value) {
    return QColor::fromRgb(QRgb(0xFF000000u | (quint64(value) & 0xFFFFFFu)));
}

} // namespace tazu
