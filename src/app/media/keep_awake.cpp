/*
 * Counts holders and turns the first arrival and the last departure into Inhibit and UnInhibit
 * calls on the session bus. Both calls are asynchronous, so the cookie arrives in a later
 * callback, which keeps it or gives it back by the count at that moment. The shared state has no
 * lock: holders must come and go on the thread that runs this callback.
 */
#include "app/media/keep_awake.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>

#include <optional>

namespace tazu {

namespace {

const QString kService = QStringLiteral("org.freedesktop.ScreenSaver");
const QString kPath = QStringLiteral("/org/freedesktop/ScreenSaver");
const QString kApplication = QStringLiteral("Tazu");
const QString kReason = QStringLiteral("Воспроизведение видео");

// The process-wide state: holders, the desktop's cookie, and whether an
// Inhibit call is still waiting for its answer.
struct Inhibition final {
    int holders = 0;
    std::optional<uint> cookie;
    bool asking = false;
};

Inhibition &state() {
    static Inhibition inhibition;
    return inhibition;
}

void release(uint cookie) {
    QDBusMessage call = QDBusMessage::createMethodCall(kService, kPath, kService, QStringLiteral("UnInhibit"));
    call << cookie;
    // Nobody waits for the answer.
    QDBusConnection::sessionBus().asyncCall(call);
}

void inhibit() {
    Inhibition &s = state();
    s.asking = true;
    QDBusMessage call = QDBusMessage::createMethodCall(kService, kPath, kService, QStringLiteral("Inhibit"));
    call << kApplication << kReason;
    auto *watcher = new QDBusPendingCallWatcher(QDBusConnection::sessionBus().asyncCall(call),
                                                QCoreApplication::instance());
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished, watcher, [](QDBusPendingCallWatcher *done) {
        done->deleteLater();
        Inhibition &now = state();
        now.asking = false;
        const QDBusPendingReply<uint> reply = *done;
        if (reply.isError()) {
            return;
        }
        if (now.holders > 0) {
            now.cookie = reply.value();
        } else {
            release(reply.value());
        }
    });
}

} // namespace

KeepAwake::KeepAwake() {
    Inhibition &s = state();
    // With a call still in flight no second one is sent: its answer will find holders above zero
    // and store the cookie.
    if (s.holders++ == 0 && !s.cookie && !s.asking) {
        inhibit();
    }
}

KeepAwake::~KeepAwake() {
    Inhibition &s = state();
    if (--s.holders == 0 && s.cookie) {
        // Emptying the cookie makes the next first holder ask again rather than count on one
        // already given back.
        release(*std::exchange(s.cookie, std::nullopt));
    }
}

} // namespace tazu
