#pragma once

#include <QCoroTask>
#include <QObject>

namespace tazu {

class RtcEngine;
class TazuClient;

// The process-wide call engine. Made once at start-up and kept until the
// process ends; every change of account ends a live call through `reset`
// first.
class CallManager final : public QObject {
    Q_OBJECT

public:
    // Installs `reset` as the client's call-reset hook.
    CallManager(TazuClient &client, RtcEngine &rtc);

    // Ends a live call: declines one still ringing in, else hangs up.
    // Completes at once when no call is live.
    QCoro::Task<void> reset();

signals:
    void changed();

private:
    TazuClient &_client;
    RtcEngine &_rtc;
};

} // namespace tazu
