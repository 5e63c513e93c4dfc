#pragma once

#include <QWidget>

#include <memory>

namespace tazu {

class MessageBubble;
class Providers;
struct LiveSlot;

// The widget a bubble's live slot shows: an attachment, an album cell, a
// sticker, a theme card or a transfer card, made for the slot's box.
[[nodiscard]] std::unique_ptr<QWidget> makeLiveBody(Providers &providers, const MessageBubble &bubble,
                                                    const LiveSlot &slot, QWidget *parent);

} // namespace tazu
