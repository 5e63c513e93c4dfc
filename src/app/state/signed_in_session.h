#pragma once

#include "app/net/peer_signal.h"
#include "app/state/auth_status.h"
#include "protocol/j.h"

#include <QCoroTask>
#include <QObject>

#include <optional>

namespace tazu {

class TazuClient;

// What the services above the models follow of the signed-in session: its
// state and each change of it, and peer signals both ways. It passes on
// those of the client root, which outlives it.
class SignedInSession final : public QObject {
    Q_OBJECT

public:
    explicit SignedInSession(TazuClient &client);

    [[nodiscard]] AuthStatus status() const;
    // True once the frame went to the socket; false when the peer has no
    // device to address.
    QCoro::Task<bool> sendSignal(qint64 chatId, qint64 userId, Json data, std::optional<qint64> deviceId);

signals:
    void changed();
    // Every opened peer signal, in the order its frame arrived.
    void peerSignal(const tazu::PeerSignal &signal);

private:
    TazuClient &_client;
};

} // namespace tazu
