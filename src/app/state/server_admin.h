#pragma once

#include "protocol/j.h"

#include <QCoroTask>
#include <QPointer>
#include <QString>

namespace tazu {

class AccountContext;
class Api;
struct ClearPeriod;

// What a clean-up of a period would remove, and the ticket that confirms it.
struct ClearPreview final {
    qint64 files = 0;
    qint64 bytes = 0;
    // Files no device has confirmed a copy of.
    qint64 withoutReplica = 0;
    QString token;
};

// A clean-up job's counters as the server last told them.
struct ClearStatus final {
    bool done = false;
    qint64 removed = 0;
    qint64 total = 0;
    qint64 bytes = 0;
    qint64 failed = 0;
};

// A clean-up job running on the server, asked about on the server that
// started it: once that connection is gone, every question fails.
class ClearJob final {
public:
    // The id becomes a path segment: one that names no resource of its own is a FormatError.
    ClearJob(Api &api, QString id);

    [[nodiscard]] const QString &id() const { return _id; }
    // `done` is true only as a JSON true; every counter is read strictly.
    QCoro::Task<ClearStatus> status() const;

private:
    QPointer<Api> _api;
    QString _id;
};

// The server owner's commands: the storage figures and the clean-up of
// media copies. Refusals (not the owner) pass on as ApiError.
class ServerAdmin final {
public:
    explicit ServerAdmin(AccountContext &account) : _account(account) {}

    // The server's storage figures as it tells them.
    QCoro::Task<J> memory();
    QCoro::Task<ClearPreview> preview(ClearPeriod period);
    // Starts the clean-up the preview's `token` stands for.
    QCoro::Task<ClearJob> confirm(QString token);

private:
    AccountContext &_account;
};

} // namespace tazu
