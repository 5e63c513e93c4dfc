#pragma once

#include "app/net/peer_signal.h"
#include "protocol/user_public.h"

#include <QCoroTask>
#include <QObject>

#include <functional>
#include <optional>

namespace tazu {

class AccountContext;
class ChatsModel;
class E2eModel;
class Prefs;
class UsersModel;

// What the call engine needs of the signed-in client.
class CallClient : public QObject {
    Q_OBJECT

public:
    using Reset = std::function<QCoro::Task<void>()>;

    // The signed-in user's id; 0 when none.
    [[nodiscard]] virtual qint64 ownId() const = 0;
    // End-to-end encryption is ready to seal signals.
    [[nodiscard]] virtual bool ready() const = 0;
    [[nodiscard]] virtual Prefs &prefs() const = 0;
    // True once sent; false when the target user has no device to address.
    virtual QCoro::Task<bool> sendSignal(qint64 chatId, qint64 userId, Json data, std::optional<qint64> deviceId,
                                         std::optional<QString> hint) = 0;
    virtual QCoro::Task<std::optional<UserPublic>> user(qint64 id) = 0;
    virtual QCoro::Task<void> sendCallRecord(qint64 chatId, qint64 duration, QString status, bool video) = 0;
    // The relay list for a new connection; empty when it could not be had.
    virtual QCoro::Task<Json> iceServers() = 0;
    // Awaited before the account changes; an empty one removes it.
    virtual void setReset(Reset reset) = 0;

signals:
    // Every opened peer signal, of any kind, in arrival order.
    void received(const tazu::PeerSignal &signal);
};

// The production client: the signed-in account's models, and the client
// root's peer signals and account change, as the root hands them over.
class TazuCallClient final : public CallClient {
    Q_OBJECT

public:
    using SendSignal = std::function<QCoro::Task<bool>(qint64 chatId, qint64 userId, Json data,
                                                       std::optional<qint64> deviceId, std::optional<QString> hint)>;
    using InstallReset = std::function<void(Reset reset)>;
    struct Parts {
        const AccountContext &account;
        E2eModel &e2e;
        Prefs &prefs;
        UsersModel &users;
        ChatsModel &chats;
        SendSignal sendSignal;
        InstallReset installReset;
    };

    explicit TazuCallClient(Parts parts);

    [[nodiscard]] qint64 ownId() const override;
    [[nodiscard]] bool ready() const override;
    [[nodiscard]] Prefs &prefs() const override;
    QCoro::Task<bool> sendSignal(qint64 chatId, qint64 userId, Json data, std::optional<qint64> deviceId,
                                 std::optional<QString> hint) override;
    QCoro::Task<std::optional<UserPublic>> user(qint64 id) override;
    QCoro::Task<void> sendCallRecord(qint64 chatId, qint64 duration, QString status, bool video) override;
    QCoro::Task<Json> iceServers() override;
    void setReset(Reset reset) override;

private:
    Parts _parts;
};

} // namespace tazu
