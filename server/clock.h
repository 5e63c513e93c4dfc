#pragma once

#include <QDateTime>

namespace tazu::server {

// Milliseconds since 1970-01-01 UTC from the server clock: every stored and
// every sent time.
[[nodiscard]] inline qint64 nowMs() {
    return QDateTime::currentMSecsSinceEpoch();
}

} // namespace tazu::server
