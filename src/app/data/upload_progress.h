#pragma once

#include <QString>
#include <QtGlobal>

namespace tazu {

enum class UploadPhase {
    encrypting,
    uploading,
    confirming,
};

// State of one running upload of a message being sent. While encrypting,
// done and total count plaintext bytes, afterwards ciphertext bytes.
struct UploadProgress final {
    UploadPhase phase = UploadPhase::encrypting;
    qint64 done = 0;
    qint64 total = 0;

    // The line shown under the attachment.
    [[nodiscard]] QString label() const;
    // done / total within 0..1; 0 while the total is unknown.
    [[nodiscard]] double fraction() const;
};

} // namespace tazu
