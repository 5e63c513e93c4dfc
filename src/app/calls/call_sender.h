#pragma once

#include "app/calls/call_signal.h"

#include <QCoroTask>
#include <QString>

#include <memory>
#include <optional>

namespace tazu {

class AsyncMutex;
class CallClient;
class CallClock;
class CallState;
struct CallSession;

// Sends the call's signals, one after another in the order they were asked.
class CallSender final {
public:
    using Session = std::shared_ptr<CallSession>;

    CallSender(CallClient &client, std::shared_ptr<const CallClock> clock, const CallState &state);

    [[nodiscard]] CallSignal make(const CallSession &session, const QString &kind, Json data) const;
    // An ApiError when the peer has no device to address.
    QCoro::Task<void> send(qint64 chatId, qint64 userId, CallSignal signal, std::optional<qint64> device);
    // To the peer's device in the call (a hang-up to all); a failure is only reported.
    QCoro::Task<void> toPeer(Session session, QString kind, Json data = Json::object());
    // Tells this user's other devices that the call was handled here.
    QCoro::Task<void> toMyDevices(Session session);

private:
    CallClient &_client;
    std::shared_ptr<const CallClock> _clock;
    const CallState &_state;
    std::shared_ptr<AsyncMutex> _chain;
};

} // namespace tazu
