#pragma once

#include "app/data/media_ref.h"
#include "app/ui/widgets/bubble/live_sizes.h"
#include "app/ui/widgets/bubble/corners.h"

#include <QByteArray>
#include <QCoroTask>
#include <QSizeF>
#include <QString>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

namespace tazu {

class Providers;
struct ChatMessage;

struct AttachmentOptions final {
    // A cell of an album: the view fills the cell it is given.
    bool albumTile = false;
    // The corners of a photo or a video; none keeps the view's own.
    std::optional<Corners> radius;
};

// The view of a message's attachment, sized by `attachmentSize`.
[[nodiscard]] std::unique_ptr<QWidget> buildAttachment(Providers &providers, const ChatMessage &message,
                                                       const MediaRef &ref, bool mine, double maxWidth,
                                                       const AttachmentOptions &options, QWidget *parent);

// The local bytes of a message still being sent, else the media as the
// media service fetches it.
QCoro::Task<QByteArray> localOrFetched(Providers &providers, MediaRef ref, std::optional<QByteArray> local);

} // namespace tazu
