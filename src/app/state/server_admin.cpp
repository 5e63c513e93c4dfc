/*
 * Sends the owner's storage and clean-up commands to the server. A clean-up takes three steps:
 * preview() returns the figures and a token, confirm() trades that token for a ClearJob, and the
 * job's status() is then asked for its counters.
 */
#include "app/state/server_admin.h"

#include "app/net/api.h"
#include "app/account/account_context.h"
#include "app/state/server_command.h"
#include "app/net/net_error.h"

namespace tazu {

namespace {

const QString kAdminMemoryPath = QStringLiteral("/api/admin/memory");
const QString kAdminPreviewPath = QStringLiteral("/api/admin/clear/preview");
const QString kAdminConfirmPath = QStringLiteral("/api/admin/clear/confirm");
const QString kAdminJobPath = QStringLiteral("/api/admin/clear/");

} // namespace

ClearJob::ClearJob(Api &api, QString id) : _api(&api), _id(std::move(id)) {
    // status() puts this id into a request path, so a bad one is refused before a job object
    // exists.
    Api::checkSegment(_id);
}

QCoro::Task<ClearStatus> ClearJob::status() const {
    // The QPointer turns null by itself when the Api object is destroyed.
    if (!_api) {
        throw noServerError();
    }
    const J answer = co_await _api->getSegment(kAdminJobPath, _id);
    const std::optional<Json> done = answer.raw("done");
    // A missing `done`, a 1 or the string "true" all count as not done.
    co_return ClearStatus{done && done->is_boolean() && done->get<bool>(), answer.integer("removed"),
                          answer.integer("total"), answer.integer("bytes"), answer.integer("failed")};
}

QCoro::Task<J> ServerAdmin::memory() {
    co_return co_await _account.api().get(kAdminMemoryPath);
}

QCoro::Task<ClearPreview> ServerAdmin::preview(ClearPeriod period) {
    Json range = Json::object();
    range["from"] = period.from.toMSecsSinceEpoch();
    // The end is exclusive: for 1 to 2 May this is the start of 3 May.
    range["until"] = period.until.toMSecsSinceEpoch();
    const J answer = co_await _account.api().post(kAdminPreviewPath, range);
    co_return ClearPreview{answer.integer("files"), answer.integer("bytes"), answer.integer("withoutReplica"),
                           answer.str("token")};
}

QCoro::Task<ClearJob> ServerAdmin::confirm(QString token) {
    // The job is followed on the server that started it, while that connection lasts.
    const QPointer<Api> api(&_account.api());
    Json ticket = Json::object();
    ticket["token"] = token.toStdString();
    const J started = co_await api->post(kAdminConfirmPath, ticket);
    // The Api may have been destroyed during the await, so the pointer is checked again before the
    // job takes it. The server may have started the job even when this throws.
    if (!api) {
        throw noServerError();
    }
    co_return ClearJob(*api, started.str("job"));
}

} // namespace tazu
