/*
 * Turns the command line into a checked ServerOptions value. ServerOptions::parse() lets
 * QCommandLineParser split the arguments, then converts the values one by one, handing addresses
 * to ListenAddress::parse() and numbers to the helpers in the unnamed namespace. A value that
 * fails its check ends the parse with a FormatError, so the caller gets complete options or none.
 * Optional flags that are absent leave the defaults of ServerOptions in place. withPort() goes the
 * other way and turns an address back into text.
 */
#include "server_options.h"

#include "util/error.h"

#include <QCommandLineParser>
#include <QDir>

#include <array>
#include <limits>

namespace tazu::server {

namespace {

// Far below the int limit, so narrowing a checked value to int for retentionDays loses nothing.
constexpr qint64 kMaxRetentionDays = 36500;

// Accepts 0 up to the largest qint64, so a caller that needs at least 1 checks for that itself.
// The whole text must be a number: "10GB", an empty string and an overflowing value are refused
// just like -1.
qint64 positiveNumber(const QString &text, const QString &flag) {
    bool ok = false;
    const qint64 value = text.toLongLong(&ok);
    if (!ok || value < 0) {
        throw FormatError(QStringLiteral("%1: нужно целое число не меньше нуля").arg(flag));
    }
    return value;
}

// "HANDSHAKE,HEAD,BODY,IDLE" in milliseconds, each at least 1.
ConnectionDeadlines deadlinesOf(const QString &text) {
    // split() keeps empty parts, so "1,2,3," passes the count of four and fails on its empty last
    // number, while "1,2,3" fails on the count.
    const QStringList parts = text.split(QLatin1Char(','));
    const QString flag = QStringLiteral("--connection-deadlines");
    std::array<std::chrono::milliseconds, 4> ms;
    if (parts.size() != qsizetype(ms.size())) {
        throw FormatError(QStringLiteral("%1: нужны четыре числа через запятую").arg(flag));
    }
    for (qsizetype i = 0; i < parts.size(); ++i) {
        const qint64 value = positiveNumber(parts[i], flag);
        // positiveNumber() lets zero through, so the lower bound is tested here; the upper one
        // keeps each deadline within int.
        if (value < 1 || value > std::numeric_limits<int>::max()) {
            throw FormatError(QStringLiteral("%1: от 1 до %2 мс").arg(flag).arg(std::numeric_limits<int>::max()));
        }
        ms[i] = std::chrono::milliseconds(value);
    }
    // The values go in by position: "5000,10000,30000,60000" makes 5000 ms the handshake and 60000
    // ms the idle deadline.
    return ConnectionDeadlines{ms[0], ms[1], ms[2], ms[3]};
}

} // namespace

ListenAddress ListenAddress::parse(const QString &text) {
    // The last colon splits host from port, since an IPv6 host has colons of its own: "[::1]:8080"
    // splits at index 5 into "[::1]" and "8080". A missing colon (-1) and an empty host (0) are
    // both refused below.
    const qsizetype colon = text.lastIndexOf(QLatin1Char(':'));
    if (colon <= 0) {
        throw FormatError(QStringLiteral("адрес должен иметь вид ХОСТ:ПОРТ: %1").arg(text));
    }
    QString host = text.left(colon);
    bool ok = false;
    // An empty or negative port fails the conversion. Port 0 is accepted, and the default listen
    // address uses it.
    const uint port = text.mid(colon + 1).toUInt(&ok);
    if (!ok || port > 65535) {
        throw FormatError(QStringLiteral("неверный порт: %1").arg(text));
    }
    if (host.startsWith(QLatin1Char('[')) && host.endsWith(QLatin1Char(']'))) {
        host = host.mid(1, host.size() - 2);
    }
    QHostAddress address;
    if (host == QLatin1String("localhost")) {
        address = QHostAddress(QHostAddress::LocalHost);
    } else if (!address.setAddress(host)) {
        throw FormatError(QStringLiteral("неверный адрес: %1").arg(text));
    }
    return ListenAddress{address, static_cast<quint16>(port)};
}

// Uses the given port, not the struct's own: a listener asked for port 0 learns its real port only
// once bound. IPv6 gets its brackets back, as in "[::1]:8080", so that parse() can read the result
// again.
QString ListenAddress::withPort(quint16 actualPort) const {
    const QString host = address.protocol() == QAbstractSocket::IPv6Protocol
                             ? QStringLiteral("[%1]").arg(address.toString())
                             : address.toString();
    return QStringLiteral("%1:%2").arg(host).arg(actualPort);
}

ServerOptions ServerOptions::parse(const QStringList &arguments) {
    QCommandLineParser parser;
    const QCommandLineOption listen(QStringLiteral("listen"), QStringLiteral("адрес и порт сервера"),
                                    QStringLiteral("HOST:PORT"), QStringLiteral("127.0.0.1:0"));
    const QCommandLineOption data(QStringLiteral("data"), QStringLiteral("папка данных"), QStringLiteral("DIR"));
    const QCommandLineOption tlsCert(QStringLiteral("tls-cert"), QStringLiteral("сертификат TLS (PEM)"),
                                     QStringLiteral("FILE"));
    const QCommandLineOption tlsKey(QStringLiteral("tls-key"), QStringLiteral("ключ TLS (PEM)"),
                                    QStringLiteral("FILE"));
    const QCommandLineOption owner(QStringLiteral("owner"), QStringLiteral("владелец сервера"),
                                   QStringLiteral("USERNAME"));
    const QCommandLineOption testControl(QStringLiteral("test-control"),
                                         QStringLiteral("поверхность управления для тестов"),
                                         QStringLiteral("HOST:PORT"));
    const QCommandLineOption printCodes(QStringLiteral("print-codes"),
                                        QStringLiteral("печатать коды из писем (только для ручного запуска)"));
    const QCommandLineOption mediaLimit(QStringLiteral("media-limit"), QStringLiteral("объём хранилища файлов, байт"),
                                        QStringLiteral("BYTES"));
    const QCommandLineOption mediaReserve(QStringLiteral("media-reserve"),
                                          QStringLiteral("запас свободного места на диске, байт"),
                                          QStringLiteral("BYTES"));
    const QCommandLineOption retention(QStringLiteral("media-retention-days"),
                                       QStringLiteral("срок хранения файлов чатов, дней"), QStringLiteral("N"));
    const QCommandLineOption releases(QStringLiteral("releases"), QStringLiteral("папка файлов обновлений"),
                                      QStringLiteral("DIR"));
    const QCommandLineOption turnJson(QStringLiteral("turn-json"), QStringLiteral("список серверов ICE для звонков"),
                                      QStringLiteral("FILE"));
    const QCommandLineOption deadlines(QStringLiteral("connection-deadlines"),
                                       QStringLiteral("сроки соединения: рукопожатие TLS, заголовок, пауза в теле, простой; мс"),
                                       QStringLiteral("HANDSHAKE,HEAD,BODY,IDLE"));
    parser.addOptions({listen, data, tlsCert, tlsKey, owner, testControl, printCodes, mediaLimit, mediaReserve,
                       retention, releases, turnJson, deadlines});
    // parse() reports failure by returning false, where process() would end the program. It takes
    // the first argument to be the program name, so the list must include it.
    if (!parser.parse(arguments)) {
        throw FormatError(parser.errorText());
    }
    if (!parser.positionalArguments().isEmpty()) {
        throw FormatError(QStringLiteral("лишние аргументы: %1").arg(parser.positionalArguments().join(u' ')));
    }

    ServerOptions options;
    // Without the flag, value() returns the option's default, so this parse always has an address
    // to work on.
    options.listen = ListenAddress::parse(parser.value(listen));
    options.dataDir = parser.value(data);
    if (options.dataDir.isEmpty()) {
        throw FormatError(QStringLiteral("нужна папка данных: --data DIR"));
    }
    options.tlsCert = parser.value(tlsCert);
    options.tlsKey = parser.value(tlsKey);
    // True when exactly one of the two is empty: both given or both absent pass.
    if (options.tlsCert.isEmpty() != options.tlsKey.isEmpty()) {
        throw FormatError(QStringLiteral("--tls-cert и --tls-key задаются вместе"));
    }
    if (parser.isSet(owner)) {
        options.owner = parser.value(owner);
    }
    if (parser.isSet(testControl)) {
        options.testControl = ListenAddress::parse(parser.value(testControl));
    }
    options.printCodes = parser.isSet(printCodes);
    if (parser.isSet(mediaLimit)) {
        options.mediaLimit = positiveNumber(parser.value(mediaLimit), QStringLiteral("--media-limit"));
    }
    if (parser.isSet(mediaReserve)) {
        options.mediaReserve = positiveNumber(parser.value(mediaReserve), QStringLiteral("--media-reserve"));
    }
    if (parser.isSet(retention)) {
        const qint64 days = positiveNumber(parser.value(retention), QStringLiteral("--media-retention-days"));
        if (days < 1 || days > kMaxRetentionDays) {
            throw FormatError(QStringLiteral("--media-retention-days: от 1 до %1").arg(kMaxRetentionDays));
        }
        options.retentionDays = static_cast<int>(days);
    }
    // Needs the check above that dataDir is not empty. With --data /srv/tazu and no --releases the
    // result is /srv/tazu/releases.
    options.releasesDir = parser.isSet(releases) ? parser.value(releases)
                                                 : QDir(options.dataDir).filePath(QStringLiteral("releases"));
    options.turnJson = parser.value(turnJson);
    if (parser.isSet(deadlines)) {
        options.deadlines = deadlinesOf(parser.value(deadlines));
    }
    return options;
}

} // namespace tazu::server
