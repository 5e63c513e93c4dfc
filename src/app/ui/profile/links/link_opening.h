#pragma once

#include <QCoroTask>
#include <QString>

namespace tazu {

class GroupsModel;
class Navigation;
class SnackBarHost;
class UsersModel;

// A group link joins its group; any other text is tried as a profile link.
QCoro::Task<void> openStartLink(QString text, GroupsModel &groups, SnackBarHost &messenger, Navigation &controller,
                                QString server, UsersModel &users);
// Joins the group of a link of `server` and opens its chat as the root page;
// every failure is a snack and false.
QCoro::Task<bool> openGroupLink(QString text, GroupsModel &groups, SnackBarHost &messenger, Navigation &controller,
                                QString server);
// Opens the named user's profile as the root page when the link is of
// `server` and the user exists; every other outcome is a snack and false.
// Errors other than the server's refusals reach the caller.
QCoro::Task<bool> openProfileLink(QString text, SnackBarHost &messenger, Navigation &controller, QString server,
                                  UsersModel &users);

} // namespace tazu
