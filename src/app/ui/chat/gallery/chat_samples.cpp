/*
 * Builds the messages and contents the gallery shows. Contents with a structured body put its JSON
 * under a key of their own in the extra object, and message() wraps a content with a sender, a
 * time on one fixed day and a fresh id. The only state is the id counter in message(), so ids
 * depend on the order of calls.
 */
#include "app/ui/chat/gallery/chat_samples.h"

#include "app/data/message_forwarding.h"
#include "app/look/built_in_themes.h"
#include "app/look/theme_spec.h"

#include <QDateTime>

namespace tazu::ChatSamples {

qint64 at(int hour, int minute) {
    return QDateTime(QDate(2026, 12, 12), QTime(hour, minute)).toMSecsSinceEpoch();
}

ChatMessage message(qint64 senderId, MessageContent content, int hour, int minute) {
    // Shared by the whole process and raised before use: the first message gets number 101 and
    // client id "c101". Nothing guards it, so call from one thread.
    static qint64 nextId = 100;
    ++nextId;
    return ChatMessage(1, QStringLiteral("c%1").arg(nextId), at(hour, minute), nextId, senderId, std::move(content));
}

ChatMessage text(qint64 senderId, const QString &text, int hour, int minute) {
    return message(senderId, MessageContent::text(text), hour, minute);
}

MediaRef media(const QString &name, qint64 size, std::optional<qint64> w, std::optional<qint64> h) {
    MediaRef ref;
    // References share one id and key; they differ only in name, size and dimensions.
    ref.id = QStringLiteral("0123456789abcdef0123456789abcdef");
    ref.key = QByteArray(32, 'k');
    ref.size = size;
    ref.name = name;
    ref.w = w;
    ref.h = h;
    return ref;
}

MessageContent withMedia(const QString &kind, const MediaRef &ref, const QString &caption) {
    Json extra = Json::object();
    extra["media"] = ref.toJson();
    return MessageContent(kind, caption, std::nullopt, std::move(extra));
}

MessageContent call(const CallInfo &info) {
    Json extra = Json::object();
    extra["call"] = info.toJson();
    return MessageContent(QStringLiteral("call"), {}, std::nullopt, std::move(extra));
}

MessageContent transfer(const P2pFileInfo &info) {
    Json extra = Json::object();
    extra["p2p"] = info.toJson();
    return MessageContent(QStringLiteral("p2p"), {}, std::nullopt, std::move(extra));
}

MessageContent theme(const QString &name, bool readable) {
    Json extra = Json::object();
    if (readable) {
        // A full copy of the first built-in theme under a new id and name, so the remaining fields
        // are real theme values.
        ThemeSpec spec = builtInThemes().front().copyWith({.id = QStringLiteral("t1"), .name = name});
        extra["theme"] = spec.toJson();
    } else {
        // The name is a number where a string belongs, which makes the theme unreadable; `name` is
        // ignored here.
        extra["theme"] = Json{{"name", 5}};
    }
    return MessageContent(QStringLiteral("theme"), {}, std::nullopt, std::move(extra));
}

MessageContent forwarded(const QString &text, const QString &author) {
    // The forwarding data is derived from a plain content first, then joined with the same text in
    // the final one.
    const MessageContent plain = MessageContent::text(text);
    return MessageContent(QStringLiteral("text"), text, std::nullopt, forwardingExtra(plain, author, false));
}

} // namespace tazu::ChatSamples
