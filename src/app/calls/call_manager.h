#pragma once

#include <QCoroTask>
#include <QObject>

namespace tazu {

class RtcEngine;
class TazuClient;
struct UserPublic;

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

    // Places a call to the chat's peer, with video or voice only.
    QCoro::Task<void> start(qint64 chatId, UserPublic peer, bool video);

signals:
    void changed();

private:
    TazuClient &_client;
    RtcEngine &_rtc;
};

} // namespace tazu
