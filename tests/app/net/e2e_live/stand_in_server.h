#pragma once

#include "stand_in_control.h"

#include "e2e/scenario_server.h"
#include "server/support/server_client.h"

#include <QHash>
#include <QList>

#include <memory>

namespace tazu {
class Api;
}

namespace tazu::test {

// The stand-in server as the end-to-end scenarios use it: accounts,
// sessions and chats over its REST API, each device calling it through the
// client's own engine transport (an Api with that session's token).
class StandInServer final : public ScenarioServer {
public:
    StandInServer(ServerClient &http, quint16 port);
    ~StandInServer() override;

    [[nodiscard]] ServerControl &control() override { return _control; }
    qint64 addUser(const AccountVault &vault) override;
    void publishIdentity(qint64 userId, const AccountVault &vault) override;
    DeviceLogin signIn(qint64 userId) override;
    void signOut(qint64 deviceId) override;
    qint64 directChat(qint64 userId, qint64 peerId) override;
    qint64 groupChat(const QList<qint64> &memberIds) override;
    [[nodiscard]] QList<MessageDto> messages(qint64 deviceId, qint64 chatId) override;

private:
    struct Account {
        QString username;
        QByteArray authKey;
        // A session without device keys, for the account's own requests.
        QString token;
    };

    // One call of the scaffolding, kept out of the control's log.
    [[nodiscard]] Json _call(const QString &method, const QString &path, const std::optional<Json> &body,
                             const QString &token);
    // The call alone, for a caller that hides it itself.
    [[nodiscard]] Json _send(const QString &method, const QString &path, const std::optional<Json> &body,
                             const QString &token);
    [[nodiscard]] QString _login(const Account &account);

    ServerClient &_http;
    quint16 _port;
    StandInControl _control;
    QHash<qint64, Account> _accounts;
    QHash<qint64, QString> _deviceTokens;
    QList<std::shared_ptr<Api>> _apis;
    int _made = 0;
};

} // namespace tazu::test
