/*
 * Works out what a link's text names and opens that page as the root. openStartLink picks one of
 * the two openers by trial parsing; each opener parses again, compares the link's authority with
 * the current server's before any request, then awaits its model and navigates. Text and server
 * are passed by value so that they survive the suspensions, while the messenger and the navigation
 * are held by guarded pointers because they can be destroyed meanwhile.
 */
#include "app/ui/profile/links/link_opening.h"

#include "app/state/groups_model.h"
#include "app/state/users_model.h"
#include "app/ui/kit/snack_bar_host.h"
#include "app/ui/nav/navigation.h"
#include "app/ui/widgets/links/group_link.h"
#include "app/ui/widgets/links/profile_link.h"
#include "app/ui/widgets/links/server_link.h"
#include "protocol/api_error.h"

#include <QPointer>

namespace tazu {

namespace {

const QString kNotGroup = QStringLiteral("Это не ссылка на группу Tazu");
const QString kOtherServer = QStringLiteral("Эта группа на другом сервере Tazu: ");
const QString kJoinFailed = QStringLiteral("Не получилось войти: ");
const QString kNotProfile = QStringLiteral("Это не QR-код профиля Tazu");
const QString kProfileOtherServer = QStringLiteral("Это профиль на другом сервере Tazu: ");
const QString kNotFound = QStringLiteral(" не найден");

} // namespace

QCoro::Task<void> openStartLink(QString text, GroupsModel &groups, SnackBarHost &messenger, Navigation &controller,
                                QString server, UsersModel &users) {
    // The parse result is only tested here and the callee parses the text again. Text that is
    // neither kind of link takes the profile branch, so the user sees the notice about profile
    // codes.
    if (parseGroupLink(text)) {
        co_await openGroupLink(std::move(text), groups, messenger, controller, std::move(server));
    } else {
        co_await openProfileLink(std::move(text), messenger, controller, std::move(server), users);
    }
}

QCoro::Task<bool> openGroupLink(QString text, GroupsModel &groups, SnackBarHost &messenger, Navigation &controller,
                                QString server) {
    // Guarded before the await below. Up to that point the references are used directly; after it
    // only these pointers may be.
    QPointer<SnackBarHost> snacks(&messenger);
    QPointer<Navigation> pages(&controller);
    const std::optional<GroupLinkParts> link = parseGroupLink(text);
    if (!link) {
        messenger.show(kNotGroup);
        co_return false;
    }
    // Checked before joining, so a token of another server is never sent to this one.
    if (link->authority != authorityOf(server)) {
        messenger.show(kOtherServer + link->authority);
        co_return false;
    }
    // Both handlers only fill this text, so the test for a live messenger is written once.
    // ApiError is caught first because its message is shown as it is, while other exceptions get
    // the kJoinFailed prefix.
    QString failure;
    try {
        const qint64 chatId = co_await groups.join(link->token);
        if (pages) {
            pages->open(ChatPage{chatId}, true);
            co_return true;
        }
        co_return false;
    } catch (const ApiError &error) {
        failure = error.message();
    } catch (const std::exception &error) {
        failure = kJoinFailed + QString::fromUtf8(error.what());
    }
    if (snacks) {
        snacks->show(failure);
    }
    co_return false;
}

QCoro::Task<bool> openProfileLink(QString text, SnackBarHost &messenger, Navigation &controller, QString server,
                                  UsersModel &users) {
    QPointer<SnackBarHost> snacks(&messenger);
    QPointer<Navigation> pages(&controller);
    const std::optional<ProfileLinkParts> link = parseProfileLink(text);
    if (!link) {
        messenger.show(kNotProfile);
        co_return false;
    }
    if (link->authority != authorityOf(server)) {
        messenger.show(kProfileOtherServer + link->authority);
        co_return false;
    }
    std::optional<UserPublic> user;
    try {
        user = co_await users.byUsername(link->username);
    } catch (const ApiError &error) {
        if (snacks) {
            snacks->show(error.message());
        }
        co_return false;
    }
    // No user is an ordinary answer here, not an exception. For a link to anna the snack reads
    // "@anna не найден"; the space comes from the constant.
    if (!user) {
        if (snacks) {
            snacks->show(QLatin1Char('@') + link->username + kNotFound);
        }
        co_return false;
    }
    if (!pages) {
        co_return false;
    }
    pages->open(ProfilePage{user->id}, true);
    co_return true;
}

} // namespace tazu
