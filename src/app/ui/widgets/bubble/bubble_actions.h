#pragma once

#include <QPoint>
#include <QString>

#include <optional>

namespace tazu {

struct ChatMessage;
struct MediaRef;

// What a message bubble hands back to the feed that shows it. A `can…`
// query answers whether the matching action exists for that message: where
// it does not, the bubble offers no click target for it.
class BubbleActions {
public:
    virtual ~BubbleActions() = default;

    // The menu of one item of an album.
    virtual void onItemMenu(const ChatMessage &item, QPoint global) = 0;
    // The message menu at a held press.
    virtual void onLongPress(const ChatMessage &message, QPoint global) = 0;
    // The message menu at a secondary click; `local` is within the row.
    virtual void onContextTap(const ChatMessage &message, QPoint global, QPoint local) = 0;
    // The selected text of the body, or none when nothing is selected.
    virtual void onTextSelected(const ChatMessage &message, const std::optional<QString> &text) = 0;
    virtual void onRetry(const ChatMessage &message) = 0;

    [[nodiscard]] virtual bool canQuoteTap(const ChatMessage &message) const = 0;
    virtual void onQuoteTap(const ChatMessage &message) = 0;
    [[nodiscard]] virtual bool canCallBack(const ChatMessage &message) const = 0;
    virtual void onCallBack(const ChatMessage &message, bool video) = 0;
    [[nodiscard]] virtual bool canAuthorTap(const ChatMessage &message) const = 0;
    virtual void onAuthorTap(const ChatMessage &message, QPoint global) = 0;
    // Whether I may react here; the reactions show under the bubble only then.
    [[nodiscard]] virtual bool canReact(const ChatMessage &message) const = 0;
    virtual void onReact(const ChatMessage &message, const QString &emoji) = 0;
    [[nodiscard]] virtual QString nameOf(qint64 userId) const = 0;

    // A tap on a sticker that was delivered.
    virtual void onSticker(const MediaRef &media) = 0;
    virtual void onMentionTap(const QString &username, QPoint global) = 0;
    [[nodiscard]] virtual bool isKnownMention(const QString &username) const = 0;
};

} // namespace tazu
