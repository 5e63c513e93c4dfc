#pragma once

#include <QCoroTask>
#include <QString>

#include <optional>

namespace tazu {

class GroupsModel;
class Navigation;
class SnackBarHost;
class UsersModel;

// A group invite link as read: its server as written and the token in lower case.
struct GroupLinkParts final {
    QString authority;
    QString token;
};

// The server's address with its path replaced by "/g/" + token.
[[nodiscard]] QString groupLink(const QString &server, const QString &token);
// Only a token of exactly 32 hexadecimal digits gets through, lower-cased.
[[nodiscard]] std::optional<GroupLinkParts> parseGroupLink(const QString &text);
// A group link joins its group; any other text is tried as a profile link.
QCoro::Task<void> openStartLink(QString text, GroupsModel &groups, SnackBarHost &messenger, Navigation &controller,
                                QString server, UsersModel &users);
// Joins the group of a link of `server` and opens its chat as the root page;
// every failure is a snack and false.
QCoro::Task<bool> openGroupLink(QString text, GroupsModel &groups, SnackBarHost &messenger, Navigation &controller,
                                QString server);

} // namespace tazu
