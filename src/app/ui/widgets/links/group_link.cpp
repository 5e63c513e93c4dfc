#include "app/ui/widgets/links/group_link.h"

#include "app/state/groups_model.h"
#include "app/ui/kit/snack_bar_host.h"
#include "app/ui/nav/navigation.h"
#include "app/ui/widgets/links/profile_link.h"
#include "app/ui/widgets/links/server_link.h"
#include "protocol/api_error.h"

#include <QPointer>
#include <QRegularExpression>

namespace tazu {

namespace {

const QString kKind = QStringLiteral("g");
const QString kNotGroup = QStringLiteral("Это не ссылка на группу Tazu");
const QString kOtherServer = QStringLiteral("Эта группа на другом сервере Tazu: ");
const QString kJoinFailed = QStringLiteral("Не получилось войти: ");

} // namespace

QString groupLink(const QString &server, const QString &token) {
    return serverLink(server, kKind, token);
}

std::optional<GroupLinkParts> parseGroupLink(const QString &text) {
    static const QRegularExpression kToken(QRegularExpression::anchoredPattern(QStringLiteral("[a-f0-9]{32}")));
    const std::optional<ServerLinkParts> parts = parseServerLink(text, kKind);
    if (!parts) {
        return std::nullopt;
    }
    const QString token = parts->value.toLower();
    if (!kToken.match(token).hasMatch()) {
        return std::nullopt;
    }
    return GroupLinkParts{parts->authority, token};
}

QCoro::Task<void> openStartLink(QString text, GroupsModel &groups, SnackBarHost &messenger, Navigation &controller,
                                QString server, UsersModel &users) {
    if (parseGroupLink(text)) {
        co_await openGroupLink(std::move(text), groups, messenger, controller, std::move(server));
    } else {
        co_await openProfileLink(std::move(text), messenger, controller, std::move(server), users);
    }
}

QCoro::Task<bool> openGroupLink(QString text, GroupsModel &groups, SnackBarHost &messenger, Navigation &controller,
                                QString server) {
    QPointer<SnackBarHost> snacks(&messenger);
    QPointer<Navigation> pages(&controller);
    const std::optional<GroupLinkParts> link = parseGroupLink(text);
    if (!link) {
        messenger.show(kNotGroup);
        co_return false;
    }
    if (link->authority != authorityOf(server)) {
        messenger.show(kOtherServer + link->authority);
        co_return false;
    }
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

} // namespace tazu
