#pragma once

#include <QCoroTask>
#include <QtGlobal>

#include <optional>

namespace tazu {

class AccountContext;
class J;

// What the server says the account's media take on it.
struct MediaUsage {
    qint64 used = 0;
    qint64 limit = 0;
    // 0 when the server keeps its copies without a fixed term.
    qint64 retentionDays = 0;
};

// The usage in an answer of the server; none when a field is missing,
// mistyped or negative.
[[nodiscard]] std::optional<MediaUsage> readMediaUsage(const J &answer);

// The account's media on its server.
class ServerMediaUsage final {
public:
    explicit ServerMediaUsage(AccountContext &account) : _account(account) {}

    // None for an answer that tells no usage.
    QCoro::Task<std::optional<MediaUsage>> load();

private:
    AccountContext &_account;
};

} // namespace tazu
