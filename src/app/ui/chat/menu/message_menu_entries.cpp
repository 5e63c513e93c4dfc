/*
 * Decides what the message menu offers and under which keys the downloads may hold a message's
 * file. Both functions only read their arguments and keep no state. The menu first reduces the
 * message, the chat and the account to a few yes/no facts, then makes one add call per entry, so
 * the order of those calls is the order on screen.
 */
#include "app/ui/chat/menu/message_menu_entries.h"

#include "app/data/chat_message.h"
#include "app/data/message_forwarding.h"
#include "app/p2p/transfer_records.h"
#include "app/ui/widgets/saved_messages.h"
#include "protocol/chat_dto.h"

namespace tazu {

namespace {

using Kind = MessageMenuEntry::Kind;

} // namespace

QStringList messageMediaKeys(const ChatMessage &message) {
    if (!message.content) {
        return {};
    }
    // A direct transfer returns here even when its key list comes back empty, so the media id is
    // not consulted for it.
    if (const std::optional<P2pFileInfo> p2p = message.content->p2p()) {
        return receivedFileKeys(message.chatId, message.senderId, *p2p);
    }
    const std::optional<MediaRef> media = message.content->media();
    // An empty id counts as no media, which keeps an empty string out of the keys.
    if (media && !media->id.isEmpty()) {
        return {media->id};
    }
    return {};
}

QList<MessageMenuEntry> messageMenuEntries(const MessageMenuFacts &facts) {
    const ChatMessage &m = facts.message;
    const bool sent = m.id != 0;
    // Without the check for 0, an unknown account would match a message whose sender id is 0.
    const bool mine = facts.myId != 0 && m.senderId == facts.myId;
    const bool saved = isSavedMessages(facts.chat, facts.myId);
    const bool forwardable = canForwardMessage(m);
    QList<MessageMenuEntry> entries;
    const auto add = [&entries](bool shown, Kind kind, const char *value, const QString &label) {
        if (shown) {
            entries.append({kind, QString::fromLatin1(value), label});
        }
    };
    add(mine && sent && !saved, Kind::readers, "readers", QStringLiteral("Кто и когда прочитал"));
    add(sent && !m.deleted && m.content && m.key, Kind::reactions, "", QString());
    add(sent, Kind::reply, "reply", QStringLiteral("Ответить"));
    add(facts.downloadKnown, Kind::reveal, "reveal", QStringLiteral("Показать в папке"));
    add(m.content.has_value(), Kind::copy, "copy",
        facts.selection ? QStringLiteral("Копировать выделенное") : QStringLiteral("Копировать"));
    add(forwardable, Kind::forward, "forward", QStringLiteral("Переслать"));
    add(forwardable && !saved, Kind::save, "save", QStringLiteral("В Избранное"));
    add(mine && sent && m.content && m.content->kind() == QLatin1String("text"), Kind::edit, "edit",
        QStringLiteral("Изменить"));
    // Retry depends on the status, not on the id. An own failed text with id 0, with nothing in
    // the downloads, gets copy, retry and delete, plus forward and perhaps save if
    // canForwardMessage accepts it.
    add(m.status == MsgStatus::failed, Kind::retry, "retry", QStringLiteral("Отправить ещё раз"));
    add(true, Kind::remove, "delete", QStringLiteral("Удалить у всех"));
    return entries;
}

} // namespace tazu
