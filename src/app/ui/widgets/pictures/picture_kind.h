#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

namespace tazu {

// What picked or fetched picture bytes are, by their first bytes.
enum class PictureKind { image, gif, video };

// GIF and video pictures (avatars, covers, group pictures) stop here.
constexpr qint64 kMaxMotionBytes = 16 * 1024 * 1024;
// The fewest bytes sniffPicture needs to tell every kind.
constexpr qsizetype kSniffBytes = 12;

// None for bytes of no kind a profile shows. An ISO media file (MP4, MOV,
// but also HEIC) counts as a video.
[[nodiscard]] std::optional<PictureKind> sniffPicture(const QByteArray &bytes);
// The container of video bytes for the player: WebM by its EBML start, else MP4.
[[nodiscard]] QString videoMime(const QByteArray &bytes);

} // namespace tazu
