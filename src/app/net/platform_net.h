#pragma once

#include <QByteArray>
#include <QList>
#include <QSslConfiguration>
#include <QUrl>

#include <functional>
#include <memory>
#include <optional>
#include <utility>

class QWebSocket;

namespace tazu {

using HttpHeaders = QList<std::pair<QByteArray, QByteArray>>;
// Bytes done and the total (0 when the total is not known).
using TransferProgress = std::function<void(qint64 done, qint64 total)>;

struct HttpAnswer {
    int status = 0;
    QByteArray body;
};

// Trust of every server connection: the system's roots and, when given,
// the added CA certificate (PEM or DER; an unusable one is ignored).
[[nodiscard]] QSslConfiguration tlsConfiguration(const std::optional<QByteArray> &devCa);

// The largest realtime message taken: a message frame whose sealed body is
// at the server's 1 MiB limit, in base64 with its key and record, fits.
inline constexpr quint64 maxSocketMessage = 2'097'152;

// A socket with the shared trust and proxy set-up, not yet opened.
[[nodiscard]] std::unique_ptr<QWebSocket> createWebSocket(const QUrl &url, const std::optional<QByteArray> &devCa);

} // namespace tazu
