#pragma once

#include <QByteArray>
#include <QCoroTask>
#include <QString>

#include <functional>
#include <optional>

namespace tazu {

class MediaService;

// The still's share of an avatar's upload progress when the animated part follows.
constexpr double kStillWeight = 0.12;

struct AvatarIds {
    QString avatar;
    std::optional<QString> avatarAnim;
};

// Uploads the still, then the animated part when there is one, reporting
// the whole as one progress from 0 to 1.
[[nodiscard]] QCoro::Task<AvatarIds> uploadAvatarParts(MediaService &media, QByteArray still,
                                                       std::optional<QByteArray> animated,
                                                       std::function<void(double)> onProgress);

} // namespace tazu
