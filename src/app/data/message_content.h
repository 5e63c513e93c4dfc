#pragma once

#include "app/data/call_info.h"
#include "app/data/media_ref.h"
#include "app/data/p2p_file_info.h"
#include "protocol/j.h"

#include <QByteArray>
#include <QString>

#include <optional>
#include <string_view>

namespace tazu {

// The plaintext inside a sealed message body: a kind, a text, an optional
// reply and the kind's further keys. Immutable; every change builds a new one.
class MessageContent final {
public:
    // Keys "t", "text" and "reply" in `extra` are dropped: they have fields of their own.
    explicit MessageContent(QString kind, QString text = {}, std::optional<qint64> reply = std::nullopt,
                            Json extra = Json::object());

    // Kind "text" with that text and reply and no further keys.
    [[nodiscard]] static MessageContent text(QString text, std::optional<qint64> replyTo = std::nullopt);

    // Compact UTF-8 JSON: t, text (when not empty), reply (when set), then every extra key in order.
    [[nodiscard]] QByteArray toBytes() const;
    // Malformed UTF-8 or JSON, anything but an object, or a mistyped t/text/reply is a FormatError.
    [[nodiscard]] static MessageContent fromBytes(const QByteArray &bytes);

    [[nodiscard]] const QString &kind() const { return _kind; }
    [[nodiscard]] const QString &text() const { return _text; }
    [[nodiscard]] std::optional<qint64> reply() const { return _reply; }
    // Always an object, in the order the keys were written.
    [[nodiscard]] const Json &extra() const { return _extra; }

    // A copy with `key` set to `value`; an existing key keeps its place, a new one goes last.
    [[nodiscard]] MessageContent withExtra(std::string_view key, Json value) const;

    // The attachment of received content: only a complete, well-formed reference.
    [[nodiscard]] std::optional<MediaRef> media() const;
    // The attachment read as `origin` says (own unsent content may hold a pending reference).
    [[nodiscard]] std::optional<MediaRef> media(MediaRef::Origin origin) const;
    // For kind "call" only.
    [[nodiscard]] std::optional<CallInfo> call() const;
    // For kind "p2p" only.
    [[nodiscard]] std::optional<P2pFileInfo> p2p() const;

    // One line for the chat list, notifications, reply quotes and dialogs.
    [[nodiscard]] QString previewFor(bool mine) const;
    [[nodiscard]] QString preview() const { return previewFor(true); }
    // What the copy action puts on the clipboard.
    [[nodiscard]] QString copyText() const;

private:
    QString _kind;
    QString _text;
    std::optional<qint64> _reply;
    Json _extra;
};

} // namespace tazu
