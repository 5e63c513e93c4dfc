/*
 * Turns the three texts of a form into an SSH endpoint and an HTTPS name, and builds the web
 * address from them. Both address texts pass through _splitHost, which strips what surrounds the
 * host and returns a port that is not yet range-checked. _parseEndpoint and _parseDomain then
 * apply different port rules to that result. Input that cannot be used leaves as a FormatError,
 * and the first bad field decides the message.
 */
#include "app/host/host_target.h"

#include "util/error.h"

#include <QRegularExpression>
#include <QUrl>

namespace tazu {

namespace {

// Patterns without UseUnicodePropertiesOption, so that \d is ASCII only.
const QRegularExpression kUser(QStringLiteral("^[A-Za-z_][A-Za-z0-9._-]{0,31}$"));
const QRegularExpression kScheme(QStringLiteral("^([a-zA-Z][a-zA-Z0-9+.-]*)://"));
const QRegularExpression kBracketed(QStringLiteral("^\\[([^\\]]+)\\](?::(\\d+))?$"));
const QRegularExpression kDigits(QStringLiteral("^\\d+$"));
const QRegularExpression kIpv4(QStringLiteral("^(\\d{1,3})\\.(\\d{1,3})\\.(\\d{1,3})\\.(\\d{1,3})$"));
const QRegularExpression kIpv6(QStringLiteral("^[0-9A-Fa-f:]+$"));
const QRegularExpression kDnsName(QStringLiteral(
    "^(?=.{1,253}$)(?:[A-Za-z0-9](?:[A-Za-z0-9-]{0,61}[A-Za-z0-9])?\\.)*[A-Za-z0-9](?:[A-Za-z0-9-]{0,61}[A-Za-z0-9])?$"));

constexpr int kDefaultSshPort = 22;
constexpr int kMaxPort = 65535;
// More digits than any port has: out of range without converting them.
constexpr qsizetype kMaxPortDigits = 5;
constexpr int kMaxIpv4Group = 255;

const QString kNoUser = QStringLiteral("Укажите пользователя SSH");
const QString kBadUser = QStringLiteral("Неподходящее имя пользователя");
const QString kNoServer = QStringLiteral("Укажите адрес сервера");
const QString kBadDomain = QStringLiteral("Непонятный домен");
const QString kBadAddress = QStringLiteral("Непонятный адрес");
const QString kBadPort = QStringLiteral("Непонятный порт");

// The port is empty when none was written. It can still be 0 or above 65535, so callers must check
// its range before narrowing it to int.
struct Split {
    QString host;
    std::optional<qint64> port;
    bool web = false; // the text began with http:// or https://
};

struct Endpoint {
    QString host;
    int port = kDefaultSshPort;
};

struct Site {
    QString host;
    std::optional<int> port;
};

// Text longer than five digits becomes 65536, which inPortRange refuses. Leading zeros count as
// digits, so "000022" is out of range although its value is 22.
std::optional<qint64> portOf(const QString &digits) {
    if (digits.isEmpty()) {
        return std::nullopt;
    }
    return digits.size() > kMaxPortDigits ? kMaxPort + 1 : digits.toLongLong();
}

bool inPortRange(qint64 port) {
    return port >= 1 && port <= kMaxPort;
}

bool _validHost(const QString &host) {
    if (const auto ipv4 = kIpv4.match(host); ipv4.hasMatch()) {
        for (int group = 1; group <= 4; ++group) {
            if (ipv4.captured(group).toInt() > kMaxIpv4Group) {
                return false;
            }
        }
        return true;
    }
    if (host.contains(QLatin1Char(':'))) {
        return kIpv6.match(host).hasMatch();
    }
    return kDnsName.match(host).hasMatch();
}

Split _splitHost(const QString &input, const QString &emptyMessage) {
    QString text = input.trimmed();
    if (text.isEmpty()) {
        throw FormatError(emptyMessage);
    }
    Split split;
    if (const auto scheme = kScheme.match(text); scheme.hasMatch()) {
        const QString name = scheme.captured(1).toLower();
        split.web = name == QLatin1String("https") || name == QLatin1String("http");
        text = text.mid(scheme.capturedLength(0));
    } else if (text.startsWith(QLatin1String("//"))) {
        // This must go before the cut at the first slash below, which would otherwise leave
        // nothing.
        text = text.mid(2);
    }
    if (const qsizetype at = text.lastIndexOf(QLatin1Char('@')); at >= 0) {
        text = text.mid(at + 1);
    }
    const qsizetype cut = text.indexOf(QRegularExpression(QStringLiteral("[/?#]")));
    text = (cut >= 0 ? text.left(cut) : text).trimmed();
    if (text.isEmpty()) {
        throw FormatError(emptyMessage);
    }
    if (text.startsWith(QLatin1Char('['))) {
        const auto bracketed = kBracketed.match(text);
        if (!bracketed.hasMatch()) {
            throw FormatError(kBadAddress);
        }
        split.host = bracketed.captured(1);
        split.port = portOf(bracketed.captured(2));
    } else {
        split.host = text;
        const qsizetype colon = text.lastIndexOf(QLatin1Char(':'));
        // Only a single colon followed by digits separates a port. "fe80::1" has an earlier colon
        // and stays whole, so an IPv6 address needs brackets to carry a port. "host:abc" also
        // stays whole and is then refused by _validHost.
        if (colon > 0 && !text.left(colon).contains(QLatin1Char(':'))
            && kDigits.match(text.mid(colon + 1)).hasMatch()) {
            split.host = text.left(colon);
            split.port = portOf(text.mid(colon + 1));
        }
    }
    // One closing dot, as in "example.com.", is accepted and dropped, since kDnsName has no place
    // for it.
    if (split.host.endsWith(QLatin1Char('.'))) {
        split.host.chop(1);
    }
    if (!_validHost(split.host)) {
        throw FormatError(kBadAddress);
    }
    return split;
}

Endpoint _parseEndpoint(const QString &text) {
    const Split split = _splitHost(text, kNoServer);
    qint64 port = split.port.value_or(kDefaultSshPort);
    // An address copied from a browser names the web port, not SSH's.
    if (split.web && (!split.port || port == 443 || port == 80)) {
        port = kDefaultSshPort;
    }
    if (!inPortRange(port)) {
        throw FormatError(kBadPort);
    }
    return Endpoint{split.host, static_cast<int>(port)};
}

// A blank domain is valid and gives an empty host without a port.
Site _parseDomain(const QString &text) {
    if (text.trimmed().isEmpty()) {
        return {};
    }
    const Split split = _splitHost(text, kBadDomain);
    if (split.port && !inPortRange(*split.port)) {
        throw FormatError(kBadPort);
    }
    Site site{split.host, std::nullopt};
    // The usual web ports are dropped after the range check, so "example.com:80" later yields a
    // plain https address with no port.
    if (split.port && *split.port != 80 && *split.port != 443) {
        site.port = static_cast<int>(*split.port);
    }
    return site;
}

} // namespace

HostTarget HostTarget::parse(const QString &domain, const QString &server, const QString &user) {
    const QString login = user.trimmed();
    if (login.isEmpty()) {
        throw FormatError(kNoUser);
    }
    if (!kUser.match(login).hasMatch()) {
        throw FormatError(kBadUser);
    }
    // The server is parsed before the domain so that its error is shown first when both are wrong.
    const Endpoint endpoint = _parseEndpoint(server);
    const Site site = _parseDomain(domain);
    return HostTarget{endpoint.host, endpoint.port, login, site.host, site.port};
}

QString HostTarget::httpsUrl() const {
    QUrl url;
    url.setScheme(QStringLiteral("https"));
    url.setHost(domain.isEmpty() ? host : domain);
    if (httpsPort) {
        url.setPort(*httpsPort);
    }
    QString text = url.toString();
    if (text.endsWith(QLatin1Char('/'))) {
        text.chop(1);
    }
    return text;
}

} // namespace tazu
