#pragma once

#include <QSizeF>
#include <QString>

namespace tazu {

struct ChatMessage;
struct MediaRef;

// The boxes a bubble's live bodies take: its layout reserves them and the
// chat's views fill them.

// The widest a photo or a video shows in a bubble.
inline constexpr double kMaxPictureWidth = 320;

enum class MediaKind { photo, video, circle, voice, file };

// A message content's kind ("photo", "video", "circle", "voice"); any other is a file.
[[nodiscard]] MediaKind mediaKindOf(const QString &kind);

// `maxWidth` held to 0 … `limit`; 0 for a width that is not finite.
[[nodiscard]] double widthWithin(double maxWidth, double limit);

// The box the attachment view of `kind` takes within `maxWidth`; finite
// and within the width for any sizes a peer sends.
[[nodiscard]] QSizeF attachmentSize(const QString &kind, const MediaRef &ref, double maxWidth);

// Whether the message is still sent with its upload under its attachment.
[[nodiscard]] bool showsUploadBand(const ChatMessage &message);

// The height the upload progress adds under a message's attachment while
// the message is sent (0 otherwise); album tiles lay it over themselves.
[[nodiscard]] double uploadBandHeight(const ChatMessage &message, double width);

// A direct transfer's card: the header with the file, and the body under it
// with the sharing device's uploads or the download's state.
struct TransferCardMetrics final {
    static constexpr double kHeader = 52;
    static constexpr double kBodyGap = 4;
    static constexpr double kSharingBody = 144;
    static constexpr double kDownloadBody = 80;
};

// Only an own bubble holds the sharing device's view with its uploads.
[[nodiscard]] double transferCardHeight(bool outgoing);

} // namespace tazu
