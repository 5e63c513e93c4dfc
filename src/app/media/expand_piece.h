#pragma once

#include <QByteArray>
#include <QtGlobal>

namespace tazu {

// The largest plain piece and the largest compressed input of one piece.
inline constexpr qint64 kMaxPiece = 262'144;

// Inflates one gzip-compressed piece (one or more members) into exactly
// `expected` bytes. Nothing is ever written past `expected`; every other
// outcome is a FormatError.
[[nodiscard]] QByteArray expandPiece(const QByteArray &compressed, qint64 expected);

} // namespace tazu
