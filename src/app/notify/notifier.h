#pragma once

#include <QCoroTask>
#include <QObject>

namespace tazu {

class CallManager;
class TazuClient;

// Notification state and rules of the whole program. Made once at start-up
// and kept until the process ends.
class Notifier final : public QObject {
    Q_OBJECT

public:
    Notifier(TazuClient &client, CallManager &calls);

    // Begins watching for what deserves a notification; nobody waits for it.
    QCoro::Task<void> start();

signals:
    void changed();

private:
    TazuClient &_client;
    CallManager &_calls;
};

} // namespace tazu
