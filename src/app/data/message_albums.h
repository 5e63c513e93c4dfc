#pragma once

#include <QList>
#include <QString>

#include <memory>
#include <optional>

namespace tazu {

struct ChatMessage;

// Photos and videos sent together share one album id and are drawn as one bubble.

// The album id of a live photo or video with a readable attachment, or nothing.
[[nodiscard]] std::optional<QString> albumId(const ChatMessage &message);

// A thread's messages cut into groups, in order: each album run of at most
// 10 items from one sender within 30 minutes is one group, every other
// message a group of its own.
[[nodiscard]] QList<QList<std::shared_ptr<ChatMessage>>> groupMessageAlbums(
    const QList<std::shared_ptr<ChatMessage>> &messages);

} // namespace tazu
