#pragma once

#include <QStringView>

#include <optional>

namespace tazu::server {

// A number from a path or a query: plain ASCII digits inside the signed
// 64-bit range. Blanks, signs, NUL bytes and anything after the digits make
// it no number at all.
[[nodiscard]] std::optional<qint64> decimalValue(QStringView text);

} // namespace tazu::server
