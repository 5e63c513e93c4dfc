#pragma once

#include "http/connection_deadlines.h"

#include <QHostAddress>
#include <QString>
#include <QStringList>

#include <optional>

namespace tazu::server {

// An address and port as given on the command line (HOST:PORT).
struct ListenAddress {
    QHostAddress address;
    quint16 port = 0;

    // "127.0.0.1:0", "[::1]:8080", "localhost:0"; a FormatError otherwise.
    [[nodiscard]] static ListenAddress parse(const QString &text);
    // The address with a port, as printed on stdout.
    [[nodiscard]] QString withPort(quint16 actualPort) const;
};

// The command line of the server.
struct ServerOptions {
    ListenAddress listen{QHostAddress(QHostAddress::LocalHost), 0};
    QString dataDir;
    QString tlsCert;
    QString tlsKey;
    std::optional<QString> owner;
    std::optional<ListenAddress> testControl;
    bool printCodes = false;
    // The storage figures the owner commands and the usage report give.
    qint64 mediaLimit = 10LL * 1024 * 1024 * 1024;
    qint64 mediaReserve = 1LL * 1024 * 1024 * 1024;
    // Chat media older than this many days is purged once copies exist elsewhere.
    std::optional<int> retentionDays;
    QString releasesDir; // <data>/releases unless given
    QString turnJson;    // a file with the iceServers list of calls
    // How long a connection may stall; tests shorten them.
    ConnectionDeadlines deadlines;

    // A FormatError with the reason for a bad command line.
    [[nodiscard]] static ServerOptions parse(const QStringList &arguments);
};

} // namespace tazu::server
