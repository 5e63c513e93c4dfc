#pragma once

#include "app/ui/chat/corners.h"

#include <QSizeF>
#include <QString>
#include <QWidget>

#include <memory>
#include <optional>

namespace tazu {

class Providers;
struct ChatMessage;
struct MediaRef;

struct AttachmentOptions final {
    // A cell of an album: the view fills the cell it is given.
    bool albumTile = false;
    // The corners of a photo or a video; none keeps the view's own.
    std::optional<Corners> radius;
};

// The box the attachment view of `kind` takes within `maxWidth`; finite
// and within the width for any sizes a peer sends.
[[nodiscard]] QSizeF attachmentSize(const QString &kind, const MediaRef &ref, double maxWidth);

// The view of a message's attachment, sized by `attachmentSize`.
[[nodiscard]] std::unique_ptr<QWidget> buildAttachment(Providers &providers, const ChatMessage &message,
                                                       const MediaRef &ref, bool mine, double maxWidth,
                                                       const AttachmentOptions &options, QWidget *parent);

} // namespace tazu
