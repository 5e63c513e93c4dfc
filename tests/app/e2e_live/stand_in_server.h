#pragma once

#include "e2e/scenario_server.h"
#include "e2e/server_control.h"
#include "server/support/server_client.h"

#include <QHash>
#include <QList>

#include <memory>

namespace tazu {
class Api;
}

namespace tazu::test {

// The control surface of a running stand-in server as the scenarios'
// ServerControl: the same failures, delays and request log as the
// in-memory server, over the server's test-only routes.
class ControlSurface final : public ServerControl {
public:
    explicit ControlSurface(ServerClient &http) : _http(http) {}

    void fail(ServerFailure failure) override;
    void delay(ServerDelay delay) override;
    // Without bodies: the stand-in never logs them.
    [[nodiscard]] QList<ServerLogEntry> log() const override;
    void clearLog() override;
    void reset() override;

private:
    ServerClient &_http;
};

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

    [[nodiscard]] Json _call(const QString &method, const QString &path, const std::optional<Json> &body,
                             const QString &token);
    [[nodiscard]] QString _login(const Account &account);

    ServerClient &_http;
    quint16 _port;
    ControlSurface _control;
    QHash<qint64, Account> _accounts;
    QHash<qint64, QString> _deviceTokens;
    QList<std::shared_ptr<Api>> _apis;
    int _made = 0;
};

} // namespace tazu::test
