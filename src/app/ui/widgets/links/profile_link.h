#pragma once

#include <QString>

#include <optional>

namespace tazu {

// A profile link as read: its server as written and the username without "@".
struct ProfileLinkParts final {
    QString authority;
    QString username;
};

// The server's address with the path "/u/" + username: what the profile QR code holds.
[[nodiscard]] QString profileLink(const QString &server, const QString &username);
// Only a username that passes the account rules gets through.
[[nodiscard]] std::optional<ProfileLinkParts> parseProfileLink(const QString &text);

} // namespace tazu
