#pragma once

#include <QString>

#include <optional>

namespace tazu {

// What a link into a server names: the server as the link writes it (user
// info, host and port) and the one value after the link's kind.
struct ServerLinkParts final {
    QString authority;
    QString value;
};

// The server's address with its path replaced by "/<kind>/<value>".
[[nodiscard]] QString serverLink(const QString &server, const QString &kind, const QString &value);
// A trimmed http or https address with a host whose path, empty segments
// aside, is exactly `kind` and one more segment (percent-decoded); the query
// is ignored. Anything else, including text that is no address, gives none.
[[nodiscard]] std::optional<ServerLinkParts> parseServerLink(const QString &text, const QString &kind);
// The authority of an address as links are compared: the port counts, the scheme does not.
[[nodiscard]] QString authorityOf(const QString &address);

} // namespace tazu
