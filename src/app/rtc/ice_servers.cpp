/*
 * Turns a relay list of unknown shape into STUN and TURN URIs, and fetches such a list from the
 * server. The two halves meet only in the JSON: `fetchIceServers` checks that the list is an array
 * and leaves its entries alone, while `iceConfigOf` takes each entry's URLs, splits them with
 * `parseUrl` and joins the parts again with the entry's credentials. A URL string that does not
 * parse costs only itself.
 */
#include "app/rtc/ice_servers.h"

#include "app/net/api.h"
#include "app/net/net_error.h"
#include "util/error.h"

#include <QUrl>

#include <cstdio>

namespace tazu {

namespace {

constexpr int kStunPort = 3478;
constexpr int kTurnsPort = 5349;
constexpr int kMaxPort = 65535;

struct ServerUrl {
    QString scheme;  // "stun", "turn" or "turns"
    QString hostPort;
    QString transport;
};

// "host", "host:port", "[v6]" or "[v6]:port"; empty when unusable.
QString hostPortOf(const QString &text, int defaultPort) {
    QString host;
    QString port;
    if (text.startsWith(QLatin1Char('['))) {
        const qsizetype close = text.indexOf(QLatin1Char(']'));
        // Below 2 covers both a missing bracket (-1) and empty brackets (1).
        if (close < 2) {
            return {};
        }
        host = text.left(close + 1);
        const QString rest = text.mid(close + 1);
        if (!rest.isEmpty()) {
            if (!rest.startsWith(QLatin1Char(':'))) {
                return {};
            }
            port = rest.mid(1);
        }
    } else {
        // The last colon splits off the port, so a colon still left in the host means an IPv6
        // address without brackets: "::1" leaves the host ":" and is refused.
        const qsizetype colon = text.lastIndexOf(QLatin1Char(':'));
        host = colon < 0 ? text : text.left(colon);
        port = colon < 0 ? QString() : text.mid(colon + 1);
        if (host.contains(QLatin1Char(':'))) {
            return {};
        }
    }
    // Any of these inside the host would shift the borders of the URI later built around it.
    static const QString forbidden = QStringLiteral("@/?#[ \t\r\n");
    const QString bare = host.startsWith(QLatin1Char('[')) ? host.mid(1, host.size() - 2) : host;
    if (bare.isEmpty() || std::any_of(bare.begin(), bare.end(), [](QChar c) { return forbidden.contains(c); })) {
        return {};
    }
    int number = defaultPort;
    // Null means that no port was written and keeps the default; "host:" gives an empty but
    // non-null port, which `toInt` refuses.
    if (!port.isNull()) {
        bool ok = false;
        number = port.toInt(&ok);
        // `toInt` accepts a leading plus, so "+80" needs its own check.
        if (!ok || number < 1 || number > kMaxPort || port.startsWith(QLatin1Char('+'))) {
            return {};
        }
    }
    return host + QLatin1Char(':') + QString::number(number);
}

// "TURNS:host?transport=tcp" gives the scheme "turns", "host:5349" and the transport "tcp".
std::optional<ServerUrl> parseUrl(const QString &url) {
    const qsizetype colon = url.indexOf(QLatin1Char(':'));
    if (colon < 0) {
        return std::nullopt;
    }
    ServerUrl parsed{url.left(colon).toLower(), {}, {}};
    if (parsed.scheme != QLatin1String("stun") && parsed.scheme != QLatin1String("turn") &&
        parsed.scheme != QLatin1String("turns")) {
        return std::nullopt;
    }
    QString rest = url.mid(colon + 1);
    const qsizetype query = rest.indexOf(QLatin1Char('?'));
    if (query >= 0) {
        // Only a lower-case "udp" or "tcp" counts, and the last one wins; other values and
        // parameters are ignored without losing the URL.
        for (const QString &pair : rest.mid(query + 1).split(QLatin1Char('&'))) {
            const QString value = pair.section(QLatin1Char('='), 1);
            if (pair.section(QLatin1Char('='), 0, 0) == QLatin1String("transport") &&
                (value == QLatin1String("udp") || value == QLatin1String("tcp"))) {
                parsed.transport = value;
            }
        }
        rest = rest.left(query);
    }
    parsed.hostPort = hostPortOf(rest, parsed.scheme == QLatin1String("turns") ? kTurnsPort : kStunPort);
    if (parsed.hostPort.isEmpty()) {
        return std::nullopt;
    }
    return parsed;
}

QStringList urlsOf(const Json &entry) {
    const Json *urls = jsonField(entry, "urls");
    if (urls == nullptr) {
        return {};
    }
    if (urls->is_string()) {
        return {QString::fromStdString(urls->get<std::string>())};
    }
    QStringList list;
    if (!urls->is_array()) {
        return list;
    }
    for (const Json &url : *urls) {
        // One element that is not a string discards the entry's whole list, even the strings read
        // before it.
        if (!url.is_string()) {
            return {};
        }
        list.append(QString::fromStdString(url.get<std::string>()));
    }
    return list;
}

QString textOf(const Json &entry, std::string_view key) {
    const Json *value = jsonField(entry, key);
    return value != nullptr && value->is_string() ? QString::fromStdString(value->get<std::string>()) : QString();
}

// Keeps a colon or an at sign in a credential from being read as a separator: "a:b" becomes
// "a%3Ab".
QString encoded(const QString &text) {
    return QString::fromLatin1(QUrl::toPercentEncoding(text));
}

} // namespace

IceConfig iceConfigOf(const Json &iceServers) {
    IceConfig config;
    if (!iceServers.is_array()) {
        return config;
    }
    for (const Json &entry : iceServers) {
        if (!entry.is_object()) {
            continue;
        }
        const QString username = textOf(entry, "username");
        const QString credential = textOf(entry, "credential");
        for (const QString &url : urlsOf(entry)) {
            const auto parsed = parseUrl(url);
            if (!parsed) {
                continue;
            }
            if (parsed->scheme == QLatin1String("stun")) {
                // The first usable STUN server wins. This case stands before the credentials check
                // because a STUN URI carries none.
                if (config.stunServer.isEmpty()) {
                    config.stunServer = QStringLiteral("stun://") + parsed->hostPort;
                }
                continue;
            }
            // Credentials that are missing or not strings arrive here as empty text too.
            if (username.isEmpty() || credential.isEmpty()) {
                continue;
            }
            QString uri = parsed->scheme + QStringLiteral("://") + encoded(username) + QLatin1Char(':') +
                          encoded(credential) + QLatin1Char('@') + parsed->hostPort;
            if (!parsed->transport.isEmpty()) {
                uri += QStringLiteral("?transport=") + parsed->transport;
            }
            config.turnServers.append(uri);
        }
    }
    return config;
}

QCoro::Task<Json> fetchIceServers(Api *api) {
    // Declared outside the `try` so that both handlers end in the same print and empty list below.
    QString failure;
    try {
        if (api == nullptr) {
            throw noServerError();
        }
        const J answer = co_await api->get(QStringLiteral("/api/calls/turn"));
        const Json *list = jsonField(answer.map(), "iceServers");
        if (list == nullptr || !list->is_array()) {
            // Names the field only: the answer itself may hold credentials, and this text gets
            // printed.
            throw FormatError(QStringLiteral("поле iceServers: ожидался список"));
        }
        co_return Json(*list);
    } catch (const TazuError &error) {
        failure = error.message();
    } catch (const std::exception &error) {
        failure = QString::fromUtf8(error.what());
    }
    std::fprintf(stderr, "TURN: %s\n", qUtf8Printable(failure));
    co_return Json::array();
}

} // namespace tazu
