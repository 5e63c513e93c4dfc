#include "app/ui/widgets/pictures/picture_kind.h"

namespace tazu {

namespace {

// The pattern at the offset, only when the bytes are long enough to hold it.
bool at(const QByteArray &bytes, qsizetype offset, QByteArrayView pattern) {
    return bytes.size() >= offset + pattern.size() && QByteArrayView(bytes).sliced(offset, pattern.size()) == pattern;
}

} // namespace

std::optional<PictureKind> sniffPicture(const QByteArray &bytes) {
    if (at(bytes, 0, "GIF8")) {
        return PictureKind::gif;
    }
    if (at(bytes, 0, "\xFF\xD8\xFF") || at(bytes, 0, "\x89PNG") || (at(bytes, 0, "RIFF") && at(bytes, 8, "WEBP"))) {
        return PictureKind::image;
    }
    if (at(bytes, 4, "ftyp") || at(bytes, 0, "\x1A\x45\xDF\xA3")) {
        return PictureKind::video;
    }
    return std::nullopt;
}

QString videoMime(const QByteArray &bytes) {
    return bytes.size() >= 5 && bytes.startsWith("\x1A\x45") ? QStringLiteral("video/webm") : QStringLiteral("video/mp4");
}

} // namespace tazu
