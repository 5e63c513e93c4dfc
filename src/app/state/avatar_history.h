#pragma once

#include <QCoroTask>
#include <QList>
#include <QString>

#include <optional>

namespace tazu {

class AccountContext;

// One picture of a user's avatar history.
struct AvatarShot {
    std::optional<QString> avatar;
    std::optional<QString> avatarAnim;
};

// The avatars users had, as the server keeps them.
class AvatarHistory final {
public:
    explicit AvatarHistory(AccountContext &account) : _account(account) {}

    // The user's history in the server's order. Fails with a state error
    // without a connection, a format error for a value that is no text; a
    // text that is no media id reads as none, so the server never steers a
    // picture's request to another path.
    QCoro::Task<QList<AvatarShot>> load(qint64 userId);

private:
    AccountContext &_account;
};

} // namespace tazu
