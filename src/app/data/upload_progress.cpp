#include "app/data/upload_progress.h"

#include "app/data/media_format.h"

#include <algorithm>

namespace tazu {

QString UploadProgress::label() const {
    switch (phase) {
    case UploadPhase::encrypting:
        return QStringLiteral("Подготовка: %1 из %2").arg(formatBytes(done), formatBytes(total));
    case UploadPhase::uploading:
        return QStringLiteral("Отправлено %1 из %2").arg(formatBytes(done), formatBytes(total));
    case UploadPhase::confirming:
        break;
    }
    return QStringLiteral("Передано %1 — жду подтверждения").arg(formatBytes(total));
}

double UploadProgress::fraction() const {
    if (total < 1) {
        return 0;
    }
    return std::clamp(static_cast<double>(done) / static_cast<double>(total), 0.0, 1.0);
}

} // namespace tazu
