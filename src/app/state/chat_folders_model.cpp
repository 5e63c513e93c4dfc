#include "app/state/chat_folders_model.h"

#include "app/state/tazu_client.h"
#include "util/detached.h"

#include <QPointer>

namespace tazu {

ChatFoldersModel::ChatFoldersModel(TazuClient &client)
    : _client(client), _blob(client, QStringLiteral("chats"),
            QStringLiteral("Не удалось сохранить: папки постоянно меняет другое устройство")) {}

QCoro::Task<void> ChatFoldersModel::load() {
    QPointer<ChatFoldersModel> self(this);
    const qint64 scope = _client.generation();
    try {
        (void)co_await _blob.fetch();
    } catch (...) {
        // A load of an account that is gone fails on purpose; nothing to tell.
        if (self && _client.generation() == scope) {
            reportDetachedFailure(QStringLiteral("папки чатов"), std::current_exception());
        }
    }
    if (self) {
        emit changed();
    }
}

void ChatFoldersModel::clear() {
    _blob.reset();
    emit changed();
}

} // namespace tazu
