/*
 * Specialises the generic server link for user profiles; parsing adds the account rules to the
 * checks on the address.
 */
#include "app/ui/widgets/links/profile_link.h"

#include "app/ui/widgets/links/server_link.h"
#include "protocol/rules.h"


namespace tazu {

namespace {

const QString kProfileKind = QStringLiteral("u");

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
    // Checked after normalising, so the rules judge the very text that is returned. An error here
    // means refusal.
    if (Rules::usernameError(username)) {
        return std::nullopt;
    }
    return ProfileLinkParts{parts->authority, username};
}

} // namespace tazu
