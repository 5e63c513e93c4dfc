#include "app/ui/widgets/bubble/live_sizes.h"

#include "app/data/chat_message.h"
#include "app/data/media_ref.h"
#include "app/ui/widgets/bubble/file_card.h"
#include "app/ui/widgets/bubble/upload_progress_view.h"

#include <algorithm>
#include <cmath>

namespace tazu {

namespace {

constexpr double kMinMediaHeight = 110;
constexpr double kPhotoMaxHeight = 420;
constexpr double kVideoMaxHeight = 380;
constexpr double kMinRatio = 0.5;
constexpr double kMaxRatio = 2.2;
constexpr double kCircle = 220;
constexpr double kCardWidth = 240;

// w ÷ h of a picture, with the stand-ins for what a peer left out; a zero
// height reads as the widest picture.
double ratioOf(const MediaRef &ref, double missingW, double missingH) {
    const double w = ref.w ? double(*ref.w) : missingW;
    const double h = ref.h ? double(*ref.h) : missingH;
    if (h == 0) {
        return kMaxRatio;
    }
    const double r = w / h;
    return std::isfinite(r) ? std::clamp(r, kMinRatio, kMaxRatio) : kMaxRatio;
}

} // namespace

MediaKind mediaKindOf(const QString &kind) {
    if (kind == u"photo") {
        return MediaKind::photo;
    }
    if (kind == u"video") {
        return MediaKind::video;
    }
    if (kind == u"circle") {
        return MediaKind::circle;
    }
    if (kind == u"voice") {
        return MediaKind::voice;
    }
    return MediaKind::file;
}

double widthWithin(double maxWidth, double limit) {
    return std::isfinite(maxWidth) ? std::clamp(maxWidth, 0.0, limit) : 0.0;
}

QSizeF attachmentSize(const QString &kind, const MediaRef &ref, double maxWidth) {
    switch (mediaKindOf(kind)) {
    case MediaKind::photo: {
        const double w = widthWithin(maxWidth, kMaxPictureWidth);
        return {w, std::clamp(w / ratioOf(ref, 4, 3), kMinMediaHeight, kPhotoMaxHeight)};
    }
    case MediaKind::video: {
        const double w = widthWithin(maxWidth, kMaxPictureWidth);
        return {w, std::clamp(w / ratioOf(ref, 16, 9), kMinMediaHeight, kVideoMaxHeight)};
    }
    case MediaKind::circle: {
        const double d = widthWithin(maxWidth, kCircle);
        return {d, d};
    }
    case MediaKind::voice:
    case MediaKind::file:
        break;
    }
    return {widthWithin(maxWidth, kCardWidth), FileCard::kHeight};
}

bool showsUploadBand(const ChatMessage &message) {
    return message.status == MsgStatus::sending && message.upload.has_value();
}

double uploadBandHeight(const ChatMessage &message, double width) {
    if (!showsUploadBand(message)) {
        return 0;
    }
    const UploadProgressView probe(*message.upload);
    return probe.heightForWidth(static_cast<int>(width));
}

double transferCardHeight(bool outgoing) {
    return TransferCardMetrics::kHeader + TransferCardMetrics::kBodyGap +
           (outgoing ? TransferCardMetrics::kSharingBody : TransferCardMetrics::kDownloadBody);
}

} // namespace tazu
