#pragma once

#include "app/net/peer_signal.h"
#include "protocol/user_public.h"

#include <QCoroTask>
#include <QObject>

#include <functional>
#include <optional>

namespace tazu {

class Prefs;
class TazuClient;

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

// The production client: the signed-in `TazuClient`.
class TazuCallClient final : public CallClient {
    Q_OBJECT

public:
    explicit TazuCallClient(TazuClient &client);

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
    TazuClient &_client;
};

} // namespace tazu
