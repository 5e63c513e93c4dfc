#pragma once

#include "protocol/j.h"

#include <QByteArray>

namespace tazu::server {

// J::decode for what clients send, with every number read exactly: the
// parser keeps an integer outside the signed 64-bit range as a rounded
// real, which the readers would then take as a nearby in-range integer.
// Such an integer, and a real too large to name one exactly, are a
// FormatError; the server reads no real numbers.
[[nodiscard]] J decodeExact(const QByteArray &text);

} // namespace tazu::server
