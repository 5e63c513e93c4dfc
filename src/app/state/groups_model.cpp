#include "app/state/groups_model.h"

#include "app/state/chats_model.h"
#include "app/state/e2e_model.h"
#include "app/state/tazu_client.h"

namespace tazu {

GroupsModel::GroupsModel(TazuClient &client) : _client(client) {}

void GroupsModel::onChat(const ChatDto &) {}

QCoro::Task<void> GroupsModel::onGone(qint64 chatId) {
    // Its members' devices must be asked for afresh should the chat come back.
    _client.e2e().forgetDevices(chatId);
    _client.chats().onGone(chatId);
    emit changed();
    co_return;
}

void GroupsModel::clear() {
    emit changed();
}

} // namespace tazu
