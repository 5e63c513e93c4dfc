#include "app/ui/widgets/links/profile_link.h"

#include "app/state/users_model.h"
#include "app/ui/kit/snack_bar_host.h"
#include "app/ui/nav/navigation.h"
#include "app/ui/widgets/links/server_link.h"
#include "protocol/api_error.h"
#include "protocol/rules.h"

#include <QPointer>

namespace tazu {

namespace {

const QString kProfileKind = QStringLiteral("u");
const QString kNotProfile = QStringLiteral("Это не QR-код профиля Tazu");
const QString kProfileOtherServer = QStringLiteral("Это профиль на другом сервере Tazu: ");
const QString kNotFound = QStringLiteral(" не найден");

} // namespace

QString profileLink(const QString &server, const QString &username) {
    return serverLink(server, kProfileKind, username);
}

std::optional<ProfileLinkParts> parseProfileLink(const QString &text) {
    const std::optional<ServerLinkParts> parts = parseServerLink(text, kProfileKind);
    if (!parts) {
        return std::nullopt;
    }
    const QString username = Rules::normalizeUsername(parts->value);
    if (Rules::usernameError(username)) {
        return std::nullopt;
    }
    return ProfileLinkParts{parts->authority, username};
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
