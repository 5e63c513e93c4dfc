#pragma once

#include "app/data/media_ref.h"
#include "app/data/message_content.h"
#include "app/data/msg_status.h"
#include "app/data/upload_progress.h"

#include <QByteArray>
#include <QMap>
#include <QString>

#include <optional>

namespace tazu {

// A message as the client holds it: the opened form a thread keeps and the
// screens show. Mutable; the chats model changes it in place.
struct ChatMessage final {
    // One user's opened reaction.
    struct Reaction final {
        qint64 at = 0; // ms since the epoch
        QString emoji;
    };

    ChatMessage(qint64 chatId, QString clientId, qint64 createdAt, qint64 id, qint64 senderId,
                std::optional<MessageContent> content = std::nullopt, bool deleted = false,
                std::optional<qint64> editedAt = std::nullopt, MsgStatus status = MsgStatus::sent);

    qint64 id = 0;                       // server id; 0 until the server accepted the message
    QString clientId;
    qint64 chatId = 0;
    qint64 senderId = 0;
    qint64 createdAt = 0;                // ms since the epoch
    std::optional<qint64> editedAt;
    bool deleted = false;
    bool vanishing = false;              // the deletion animation runs
    std::optional<MessageContent> content;
    std::optional<QString> error;        // shown instead of content, or why a send failed
    MsgStatus status = MsgStatus::sent;
    std::optional<QByteArray> key;       // the 32-byte message key
    QMap<qint64, Reaction> reactions;    // by user id
    std::optional<QByteArray> bytes;     // attachment plaintext of an unsent media message
    std::optional<QString> sourcePath;   // the picked file of an unsent media message
    std::optional<double> progress;      // upload fraction 0..1
    std::optional<UploadProgress> upload;

    // Not yet accepted by the server: this device's own copy being sent or failed.
    [[nodiscard]] bool isOwnUnsent() const { return id == 0 && status != MsgStatus::sent; }
    // The content's attachment; the pending form is accepted only for an own unsent message.
    [[nodiscard]] std::optional<MediaRef> media() const;
};

} // namespace tazu
