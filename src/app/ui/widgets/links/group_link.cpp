/*
 * Specialises the generic server link for group invites: building delegates entirely, parsing adds
 * a check of the token's form.
 */
#include "app/ui/widgets/links/group_link.h"

#include "app/ui/widgets/links/server_link.h"

#include <QRegularExpression>

namespace tazu {

namespace {

const QString kKind = QStringLiteral("g");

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
    // Lower-cased before the match, so upper-case digits are accepted and one token always comes
    // out in one spelling.
    const QString token = parts->value.toLower();
    if (!kToken.match(token).hasMatch()) {
        return std::nullopt;
    }
    return GroupLinkParts{parts->authority, token};
}

} // namespace tazu
