#pragma once

#include "crypto/release_signature.h"

#include <QByteArray>
#include <QString>

#include <chrono>
#include <optional>

namespace tazu {

// The timers of the update check, the key its manifests must be signed with
// and where the install kind is read. Production uses the defaults; tests
// shrink the timers and sign with a key of their own.
struct UpdateSetup {
    using ms = std::chrono::milliseconds;

    // From start until the first check.
    ms firstCheck{std::chrono::seconds(8)};
    // Between checks once the first one has ended.
    ms period{std::chrono::hours(6)};
    // One exchange with the server, the body included.
    ms request{std::chrono::seconds(20)};
    // Before another attempt at removing the update folder.
    ms cleanupRetry{std::chrono::seconds(3)};
    // The release-signing key, 32 bytes; empty verifies nothing.
    QByteArray publicKey = ReleaseSignature::publicKey();
    // The folder holding "package-kind"; none is the program's data folder.
    std::optional<QString> kindFolder;
};

} // namespace tazu
