#pragma once

#include <QColor>
#include <QString>

namespace tazu::test {

// A colour as eight upper-case hex digits, so a failed comparison reads as colours.
inline QString rgbHex(QRgb c) {
    return QStringLiteral("%1").arg(c, 8, 16, QLatin1Char('0')).toUpper();
}

} // namespace tazu::test
