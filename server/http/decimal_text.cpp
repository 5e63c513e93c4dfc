/*
 * Builds the number digit by digit, checking the range before each step.
 */
#include "http/decimal_text.h"

#include <limits>

namespace tazu::server {

std::optional<qint64> decimalValue(QStringView text) {
    if (text.isEmpty()) {
        return std::nullopt;
    }
    constexpr qint64 kMax = std::numeric_limits<qint64>::max();
    qint64 value = 0;
    for (const QChar c : text) {
        if (c < u'0' || c > u'9') {
            return std::nullopt;
        }
        const int digit = c.unicode() - u'0';
        // The check comes before the multiplication, which could overflow: after
        // 922337203685477580 a 7 still fits, while an 8 lowers the bound to 922337203685477579 and
        // is refused.
        if (value > (kMax - digit) / 10) {
            return std::nullopt;
        }
        value = value * 10 + digit;
    }
    return value;
}

} // namespace tazu::server
