#pragma once

#include "app/data/media_ref.h"
#include "app/ui/widgets/bubble/live_sizes.h"
#include "app/ui/widgets/bubble/corners.h"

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

} // namespace tazu
