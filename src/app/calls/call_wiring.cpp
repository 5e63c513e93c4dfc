/*
 * Builds the call client from the root's models and ties signals both ways: outgoing ones through
 * a lambda, incoming ones through a Qt connection. The lambdas hold the root by reference, so it
 * must outlive their use.
 */
#include "app/calls/call_wiring.h"

#include "app/calls/call_client.h"
#include "app/state/tazu_client.h"

namespace tazu {

std::unique_ptr<CallClient> callClientOf(TazuClient &root) {
    auto client = std::make_unique<TazuCallClient>(TazuCallClient::Parts{
        .account = root,
        .e2e = root.e2e(),
        .prefs = root.prefs(),
        .users = root.users(),
        .chats = root.chats(),
        .sendSignal =
            [&root](qint64 chatId, qint64 userId, Json data, std::optional<qint64> deviceId,
                    std::optional<QString> hint) {
                return root.sendSignal(chatId, userId, std::move(data), deviceId, std::move(hint));
            },
        .installReset = [&root](CallClient::Reset reset) { root.setCallReset(std::move(reset)); },
    });
    // With the client as receiver, Qt drops the connection when the client is destroyed.
    QObject::connect(&root, &TazuClient::peerSignal, client.get(), &CallClient::received);
    return client;
}

} // namespace tazu
