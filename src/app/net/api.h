#pragma once

#include "app/net/net_timings.h"
#include "app/net/platform_net.h"
#include "protocol/j.h"

#include <QByteArray>
#include <QCoroTask>
#include <QList>
#include <QObject>
#include <QString>
#include <QUrl>

#include <functional>
#include <memory>
#include <optional>
#include <utility>

namespace tazu {

class HttpClient;

// The REST client of one server: JSON bodies with the session's bearer
// token, the time limits, every failure as an ApiError with a Russian text,
// and the raw media upload and download.
class Api final : public QObject {
    Q_OBJECT

public:
    // Query parameters in the order given.
    using Query = QList<std::pair<QString, QString>>;
    // A share from 0 to 1.
    using Progress = std::function<void(double)>;

    // The largest JSON answer taken: a page of 200 messages, the most the
    // client asks for, each with a sealed body at the server's 1 MiB limit
    // and its key envelope (8 KiB), in base64, with room for the rest of the
    // record. A longer one is a server error, not memory to fill.
    static constexpr qint64 maxAnswer = 200LL * (1'398'104 + 10'924 + 4'096);

    Api(QUrl base, std::optional<QByteArray> devCa, NetTimings timings = {}, QObject *parent = nullptr);
    ~Api() override;

    [[nodiscard]] const QUrl &base() const { return _base; }
    [[nodiscard]] const std::optional<QByteArray> &devCa() const { return _devCa; }
    [[nodiscard]] const std::optional<QString> &token() const { return _token; }
    void setToken(std::optional<QString> token) { _token = std::move(token); }
    // The realtime socket of this server: wss for https, else ws; path /ws.
    [[nodiscard]] QUrl wsUri() const;

    QCoro::Task<J> get(QString path, std::optional<Query> query = std::nullopt);
    QCoro::Task<J> post(QString path, std::optional<Json> body = std::nullopt);
    QCoro::Task<J> put(QString path, Json body);
    QCoro::Task<J> patch(QString path, Json body);
    QCoro::Task<J> del(QString path);
    // GET of `prefix` followed by one segment taken from outside (a server's
    // id). The segment goes out percent-encoded exactly once, so "/", "..",
    // "?" and "#" stay inside it. It is checked first (checkSegment).
    QCoro::Task<J> getSegment(QString prefix, QString segment);
    // An empty segment, "." and ".." name no resource of their own: a FormatError.
    static void checkSegment(const QString &segment);

    // The answer's bytes. Transport failures and time-outs come as NetError;
    // a body longer than `maxBytes` is cut off as NetError::oversized().
    QCoro::Task<QByteArray> download(QString path, Progress progress = {},
                                     std::optional<qint64> maxBytes = std::nullopt);
    // Streams `bytes` to the media endpoint on a connection of its own.
    QCoro::Task<J> upload(QByteArray bytes, Query query, Progress progress = {});

    // Ends every pending request; a closed Api refuses further calls.
    void close();

signals:
    // The server refused the session's token.
    void unauthorized();

private:
    [[nodiscard]] HttpHeaders _headers(bool json) const;
    // `encoded`: the path is already percent-encoded and goes out as it is.
    [[nodiscard]] QUrl _uri(const QString &path, const std::optional<Query> &query, bool encoded = false) const;
    [[nodiscard]] HttpClient &_io() const;
    QCoro::Task<J> _send(QByteArray method, QString path, std::optional<Json> body, std::optional<Query> query,
                         bool encoded = false);
    [[nodiscard]] J _decode(int status, const QByteArray &body);

    QUrl _base;
    std::optional<QByteArray> _devCa;
    NetTimings _timings;
    std::optional<QString> _token;
    std::unique_ptr<HttpClient> _client;
};

} // namespace tazu
