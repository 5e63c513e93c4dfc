/*
 * Builds and reads links of the form server/kind/value, the shared base for specific link types.
 * Both directions trim the text and parse it strictly; reading gives nothing unless scheme, host
 * and path shape all fit.
 */
#include "app/ui/widgets/links/server_link.h"

#include <QStringList>
#include <QUrl>

namespace tazu {

namespace {

QUrl strictUrl(const QString &text) {
    return QUrl(text.trimmed(), QUrl::StrictMode);
}

} // namespace

QString serverLink(const QString &server, const QString &kind, const QString &value) {
    QUrl url = strictUrl(server);
    url.setPath(QLatin1Char('/') + kind + QLatin1Char('/') + value);
    // A query or fragment in the server's address must not leak into the link.
    url.setQuery(QString());
    url.setFragment(QString());
    return url.toString(QUrl::FullyEncoded);
}

std::optional<ServerLinkParts> parseServerLink(const QString &text, const QString &kind) {
    const QUrl url = strictUrl(text);
    if (!url.isValid()) {
        return std::nullopt;
    }
    const QString scheme = url.scheme();
    // QUrl lower-cases the scheme, so "HTTPS" passes too.
    if ((scheme != QLatin1String("https") && scheme != QLatin1String("http")) || url.host().isEmpty()) {
        return std::nullopt;
    }
    // Split before decoding, so an encoded "/" stays inside its segment.
    const QStringList segments = url.path(QUrl::FullyEncoded).split(QLatin1Char('/'), Qt::SkipEmptyParts);
    if (segments.size() != 2 || segments[0] != kind) {
        return std::nullopt;
    }
    // Decoded last: "a%2Fb" arrives as one segment and becomes "a/b".
    return ServerLinkParts{url.authority(), QUrl::fromPercentEncoding(segments[1].toUtf8())};
}

QString authorityOf(const QString &address) {
    return strictUrl(address).authority();
}

} // namespace tazu
