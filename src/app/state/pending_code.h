#pragma once

#include "crypto/login_keys.h"

#include <QString>

namespace tazu {

// A sign-in that waits for the code the server e-mailed.
struct PendingCode final {
    // Normalised base URL of the server.
    QString server;
    QString challengeId;
    // Empty when the server gave none.
    QString emailHint;
    LoginKeys keys;
};

} // namespace tazu
