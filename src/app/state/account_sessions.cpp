/*
 * Lists and ends the sessions of the current account through its own Api, and signs out a saved
 * account through a separate Api built for that one request.
 */
#include "app/state/account_sessions.h"

#include "app/app_config.h"
#include "app/data/saved_session.h"
#include "app/net/api.h"
#include "app/account/account_context.h"

#include <QUrl>

#include <memory>

namespace tazu {

namespace {

const QString kSessionsPath = QStringLiteral("/api/sessions");
const QString kLogoutPath = QStringLiteral("/api/auth/logout");

} // namespace

QCoro::Task<QList<SessionDto>> AccountSessions::list() {
    const J answer = co_await _account.api().get(kSessionsPath);
    co_return readList<SessionDto>(answer.objList("sessions"));
}

QCoro::Task<void> AccountSessions::end(qint64 id) {
    (void)co_await _account.api().del(kSessionsPath + QLatin1Char('/') + QString::number(id));
}

// Taken by value so that the coroutine frame owns the arguments, whatever the caller does while
// the request runs.
QCoro::Task<bool> logOutSaved(SavedSession account, std::optional<QByteArray> devCa) {
    std::unique_ptr<Api> api;
    bool done = false;
    try {
        api = std::make_unique<Api>(QUrl(AppConfig::normalizeServer(account.server)), std::move(devCa));
        api->setToken(account.token);
    } catch (...) {
        co_return false;
    }
    try {
        (void)co_await api->post(kLogoutPath);
        done = true;
    } catch (...) {
        // Any failure leaves the session to expire on its server.
    }
    // Reached after success and failure alike, which is why the outcome waits in done instead of
    // being returned from the try.
    api->close();
    co_return done;
}

} // namespace tazu
