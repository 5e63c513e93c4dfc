#pragma once

#include <QCoroTask>
#include <QString>

#include <optional>

namespace tazu {

class Navigation;
class SnackBarHost;
class UsersModel;

// A profile link as read: its server as written and the username without "@".
struct ProfileLinkParts final {
    QString authority;
    QString username;
};

// The server's address with the path "/u/" + username: what the profile QR code holds.
[[nodiscard]] QString profileLink(const QString &server, const QString &username);
// Only a username that passes the account rules gets through.
[[nodiscard]] std::optional<ProfileLinkParts> parseProfileLink(const QString &text);
// Opens the named user's profile as the root page when the link is of
// `server` and the user exists; every other outcome is a snack and false.
// Errors other than the server's refusals reach the caller.
QCoro::Task<bool> openProfileLink(QString text, SnackBarHost &messenger, Navigation &controller, QString server,
                                  UsersModel &users);

} // namespace tazu
