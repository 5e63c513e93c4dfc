#pragma once

#include "protocol/j.h"

#include <QString>

#include <optional>

namespace tazu::server {

class MediaStore;

// The checked values of a group: each refusal is 400 with its text. Looks
// and policies are kept in their shortest form; the default is none.
class GroupInput final {
public:
    GroupInput() = delete;

    // Trimmed, 1 to 64 UTF-16 units.
    [[nodiscard]] static QString title(const QString &text);
    // Up to 256 UTF-16 units, as typed.
    [[nodiscard]] static QString about(const QString &text);
    // {bg?, avatar?, avatarAnim?, cover?}: colours and public pictures still held.
    [[nodiscard]] static std::optional<QString> face(const Json &value, MediaStore &media);
    // {writers?, photos?, stickers?, circles?, voice?}
    [[nodiscard]] static std::optional<QString> policy(const Json &value);
};

} // namespace tazu::server
