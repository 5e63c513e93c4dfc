// Who the chat's message keys go to, as the chats show it: the members the
// end-to-end engine may seal for, and a system line when somebody new gets them.

#include "app/state/chats_model.h"

#include "app/account/account_context.h"
#include "app/data/chat_message.h"
#include "app/state/users_model.h"

#include <QDateTime>

namespace tazu {

namespace {

// Lines made here are this device's own: never sent, never on the server.
const QString kNoticePrefix = QStringLiteral("notice:");

QString fanOutText(const QString &name, bool own, const QList<qint64> &newDevices) {
    if (newDevices.isEmpty()) {
        return name + QStringLiteral(" теперь получает ключи сообщений этого чата");
    }
    const QString devices = newDevices.size() == 1
                                ? QStringLiteral("новое устройство")
                                : QStringLiteral("новые устройства (%1)").arg(newDevices.size());
    return own ? QStringLiteral("Ключи сообщений получает %1 вашей учётной записи").arg(devices)
               : QStringLiteral("Ключи сообщений получает %1: %2").arg(devices, name);
}

} // namespace

std::optional<QList<qint64>> ChatsModel::shownMembers(qint64 chatId) const {
    const qsizetype at = _indexOf(chatId);
    if (at < 0) {
        return std::nullopt;
    }
    const ChatDto &chat = _chats[at];
    QList<qint64> members = chat.memberIds;
    if (chat.peer && !members.contains(chat.peer->id)) {
        members.append(chat.peer->id);
    }
    return members;
}

void ChatsModel::_onFanOutGrew(qint64 chatId, qint64 userId, const QList<qint64> &newDevices) {
    // A chat never opened keeps no messages; the line belongs to the one on screen.
    const std::shared_ptr<ChatThread> thread = _existingThread(chatId);
    if (!thread) {
        return;
    }
    const bool own = userId == _myId();
    const std::optional<UserPublic> user = _users.cached(userId);
    const QString name = user ? user->displayName : QStringLiteral("Участник %1").arg(userId);
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    // Placed after the newest message the thread holds now; its key stays unique.
    auto line = std::make_shared<ChatMessage>(
        chatId, kNoticePrefix + QString::number(++_notices), now, thread->lastServerId(), 0,
        MessageContent(QStringLiteral("system"), fanOutText(name, own, newDevices)));
    thread->add(std::move(line));
    emit changed();
}

} // namespace tazu
