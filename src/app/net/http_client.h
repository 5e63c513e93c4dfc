#pragma once

#include "app/net/net_timings.h"
#include "app/net/platform_net.h"

#include <QCoroTask>
#include <QSslConfiguration>

#include <chrono>
#include <memory>
#include <optional>

class QNetworkAccessManager;
class QNetworkRequest;

namespace tazu {

// Time limits of one exchange. The connect limit always applies.
struct HttpLimits {
    using ms = std::chrono::milliseconds;
    ms connect;
    // From the start until the connection is up.
    std::optional<ms> open;
    // From the start until status and headers have arrived.
    std::optional<ms> headers;
    // Longest pause in the transfer; with a headers limit it counts from
    // the headers on, else from the start.
    std::optional<ms> stall;
    // Largest body taken: a longer announced length is refused at the
    // headers, a longer body aborted once it passes.
    std::optional<qint64> maxBody;
};

// An HTTP client with the shared trust, proxy and time-out set-up. Requests
// may overlap; idle connections are reused and close after a while.
class HttpClient final {
public:
    HttpClient(const std::optional<QByteArray> &devCa, const NetTimings &timings);
    ~HttpClient();
    HttpClient(const HttpClient &) = delete;
    HttpClient &operator=(const HttpClient &) = delete;

    // Sends one request with a buffered body and gives status and body; a
    // failed connection or a passed limit throws NetError.
    QCoro::Task<HttpAnswer> send(QByteArray verb, QUrl url, HttpHeaders headers, QByteArray body, HttpLimits limits,
                                 TransferProgress onDownload = {});
    // POSTs `bytes` streamed from memory, reporting upload progress.
    QCoro::Task<HttpAnswer> post(QUrl url, HttpHeaders headers, QByteArray bytes, HttpLimits limits,
                                 TransferProgress onUpload);

private:
    [[nodiscard]] QNetworkRequest _request(const QUrl &url, const HttpHeaders &headers) const;

    std::unique_ptr<QNetworkAccessManager> _manager;
    QSslConfiguration _tls;
    NetTimings _timings;
};

// POSTs `bytes` on a connection of its own without buffering them, reporting
// progress as the connection takes them. Gives the answer's status and body;
// a failed connection or a passed time limit throws NetError.
QCoro::Task<HttpAnswer> uploadBytes(QUrl url, QByteArray bytes, HttpHeaders headers, TransferProgress progress,
                                    std::optional<QByteArray> devCa, NetTimings timings);

} // namespace tazu
