#pragma once

#include <QString>

#include <optional>

namespace tazu {

// A group invite link as read: its server as written and the token in lower case.
struct GroupLinkParts final {
    QString authority;
    QString token;
};

// The server's address with its path replaced by "/g/" + token.
[[nodiscard]] QString groupLink(const QString &server, const QString &token);
// Only a token of exactly 32 hexadecimal digits gets through, lower-cased.
[[nodiscard]] std::optional<GroupLinkParts> parseGroupLink(const QString &text);

} // namespace tazu
