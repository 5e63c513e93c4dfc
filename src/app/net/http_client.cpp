#include "app/net/http_client.h"

#include "app/net/env_proxy_factory.h"
#include "app/net/net_error.h"
#include "util/completer.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <cmath>
#include <mutex>
#include <set>

namespace tazu {

namespace {

const QString kConnectTimedOut = QStringLiteral("истекло время подключения");
const QString kConnectionGone = QStringLiteral("соединение закрыто");
// What still awaits a request as the program ends gets this long to finish.
constexpr int kLongestFinishAtExitMs = 5000;

class ReplyWatch;

// The requests of the main thread that are still followed: a coroutine
// waits on each until it has taken its outcome.
struct WatchedRequests {
    std::mutex lock;
    std::set<ReplyWatch *> all;
};

WatchedRequests &watchedRequests() {
    static WatchedRequests requests;
    return requests;
}

bool onMainThread() {
    const QCoreApplication *app = QCoreApplication::instance();
    return app != nullptr && QThread::currentThread() == app->thread();
}

// Follows one reply to its end, enforcing the limits, and completes with
// status and body or with a NetError. Everything is driven by the reply's
// signals, so nothing that happens between two awaits is missed.
class ReplyWatch final {
public:
    ReplyWatch(QNetworkReply *reply, const HttpLimits &limits, TransferProgress onUpload, TransferProgress onDownload)
        : _reply(reply), _limits(limits), _onUpload(std::move(onUpload)), _onDownload(std::move(onDownload)),
          _watched(onMainThread()) {
        if (_watched) {
            const std::lock_guard guard(watchedRequests().lock);
            watchedRequests().all.insert(this);
        }
        _arm(_connectTimer, limits.connect, [this] { _fail(NetError::failure(kConnectTimedOut)); });
        if (limits.open) {
            _arm(_openTimer, *limits.open, [this] { _fail(NetError::timeout()); });
            _openTimer.start();
        }
        if (limits.headers) {
            _arm(_headersTimer, *limits.headers, [this] { _fail(NetError::timeout()); });
            _headersTimer.start();
        }
        if (limits.stall) {
            _arm(_stallTimer, *limits.stall, [this] { _fail(NetError::timeout()); });
            if (!limits.headers) {
                _stallTimer.start();
            }
        }

        QObject::connect(reply, &QNetworkReply::socketStartedConnecting, &_context, [this] {
            if (!_established) {
                _connectTimer.start();
            }
        });
        QObject::connect(reply, &QNetworkReply::encrypted, &_context, [this] { _up(); });
        QObject::connect(reply, &QNetworkReply::requestSent, &_context, [this] { _up(); });
        QObject::connect(reply, &QNetworkReply::uploadProgress, &_context, [this](qint64 sent, qint64) {
            if (sent > 0) {
                _up();
                _report(sent);
            }
            _activity();
        });
        QObject::connect(reply, &QNetworkReply::metaDataChanged, &_context, [this] {
            _up();
            if (_announcedTooMuch()) {
                _fail(NetError::oversized());
                return;
            }
            _headersTimer.stop();
            if (_limits.stall && !_stallTimer.isActive()) {
                _stallTimer.start();
            }
        });
        QObject::connect(reply, &QNetworkReply::readyRead, &_context, [this] {
            _read();
            _activity();
        });
        QObject::connect(reply, &QNetworkReply::finished, &_context, [this] { _finish(); });
        // The client was closed under the request.
        QObject::connect(reply, &QObject::destroyed, &_context, [this] {
            _reply.clear();
            _fail(NetError::failure(kConnectionGone));
        });
    }

    ReplyWatch(const ReplyWatch &) = delete;
    ReplyWatch &operator=(const ReplyWatch &) = delete;

    ~ReplyWatch() {
        if (_watched) {
            const std::lock_guard guard(watchedRequests().lock);
            watchedRequests().all.erase(this);
        }
        if (_reply) {
            _reply->disconnect(&_context);
            _reply->deleteLater();
        }
    }

    // The upload's size, for the progress reports of a streamed POST.
    void reportUploadOf(qint64 total) { _uploadTotal = total; }

    [[nodiscard]] Completer<HttpAnswer> &done() { return _done; }

private:
    template<typename F>
    void _arm(QTimer &timer, std::chrono::milliseconds limit, F onTimeout) {
        timer.setSingleShot(true);
        timer.setInterval(limit);
        QObject::connect(&timer, &QTimer::timeout, &_context, onTimeout);
    }

    void _up() {
        if (_established) {
            return;
        }
        _established = true;
        _connectTimer.stop();
        _openTimer.stop();
        if (_uploadTotal) {
            _report(0);
        }
    }

    void _report(qint64 sent) {
        if (!_uploadTotal || !_onUpload || sent < _lastReported) {
            return;
        }
        if (sent == _lastReported && _reportedOnce) {
            return;
        }
        _reportedOnce = true;
        _lastReported = sent;
        _onUpload(sent, *_uploadTotal);
    }

    void _activity() {
        if (_stallTimer.isActive()) {
            _stallTimer.start();
        }
    }

    [[nodiscard]] bool _announcedTooMuch() const {
        if (!_limits.maxBody || !_reply) {
            return false;
        }
        bool known = false;
        const qint64 length = _reply->header(QNetworkRequest::ContentLengthHeader).toLongLong(&known);
        return known && length > *_limits.maxBody;
    }

    void _read() {
        if (!_reply || _done.isCompleted()) {
            return;
        }
        _body += _reply->readAll();
        if (_limits.maxBody && _body.size() > *_limits.maxBody) {
            _fail(NetError::oversized());
            return;
        }
        // Progress is about content: an error page does not count.
        const int status = _reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        if (_onDownload && status >= 200 && status <= 299) {
            bool known = false;
            const qint64 total = _reply->header(QNetworkRequest::ContentLengthHeader).toLongLong(&known);
            _onDownload(_body.size(), known ? std::max<qint64>(total, 0) : 0);
        }
    }

    void _stopTimers() {
        _connectTimer.stop();
        _openTimer.stop();
        _headersTimer.stop();
        _stallTimer.stop();
    }

    void _fail(const NetError &error) {
        _stopTimers();
        if (_done.fail(std::make_exception_ptr(error)) && _reply) {
            _reply->abort();
        }
    }

    void _finish() {
        _stopTimers();
        if (_done.isCompleted() || !_reply) {
            return;
        }
        _read();
        const QVariant status = _reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
        const auto error = _reply->error();
        // Codes below 200 are transport failures; above, the server answered.
        const bool transportFailed = error != QNetworkReply::NoError && error < QNetworkReply::ContentAccessDenied;
        if (transportFailed || !status.isValid()) {
            _done.fail(std::make_exception_ptr(NetError::failure(_reply->errorString())));
            return;
        }
        _done.complete(HttpAnswer{status.toInt(), _body});
    }

    QPointer<QNetworkReply> _reply;
    HttpLimits _limits;
    TransferProgress _onUpload;
    TransferProgress _onDownload;
    std::optional<qint64> _uploadTotal;
    qint64 _lastReported = 0;
    bool _reportedOnce = false;
    bool _established = false;
    const bool _watched;
    QByteArray _body;
    QTimer _connectTimer;
    QTimer _openTimer;
    QTimer _headersTimer;
    QTimer _stallTimer;
    Completer<HttpAnswer> _done;
    // Declared last so its connections go first on destruction.
    QObject _context;
};

// Run as the application object goes, while its event loop still exists.
// The program's objects went first, and with their clients the requests
// they had in flight failed; the coroutines that awaited those are resumed
// here and go on. Left in the loop's queue, a resumption would never run,
// and the waiting frames, with all they hold, would stay for good.
void finishRequestsAtExit() {
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < kLongestFinishAtExitMs) {
        {
            // A request whose client still lives may go on waiting.
            const std::lock_guard guard(watchedRequests().lock);
            if (std::none_of(watchedRequests().all.begin(), watchedRequests().all.end(),
                             [](ReplyWatch *watch) { return watch->done().isCompleted(); })) {
                return;
            }
        }
        QCoreApplication::sendPostedEvents(nullptr, QEvent::MetaCall);
    }
}

QCoro::Task<HttpAnswer> awaitReply(std::unique_ptr<ReplyWatch> watch) {
    co_return co_await watch->done();
}

int secondsCeil(std::chrono::milliseconds ms) {
    return std::max(1, static_cast<int>(std::ceil(static_cast<double>(ms.count()) / 1000.0)));
}

} // namespace

HttpClient::HttpClient(const std::optional<QByteArray> &devCa, const NetTimings &timings)
    : _manager(std::make_unique<QNetworkAccessManager>()), _tls(tlsConfiguration(devCa)), _timings(timings) {
    _manager->setProxyFactory(new EnvProxyFactory());
    // Once per application object, however many clients there are.
    qRemovePostRoutine(&finishRequestsAtExit);
    qAddPostRoutine(&finishRequestsAtExit);
}

HttpClient::~HttpClient() = default;

QNetworkRequest HttpClient::_request(const QUrl &url, const HttpHeaders &headers) const {
    QNetworkRequest request(url);
    request.setSslConfiguration(_tls);
    // A redirect must not carry the bearer token to another host.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::SameOriginRedirectPolicy);
    request.setAttribute(QNetworkRequest::ConnectionCacheExpiryTimeoutSecondsAttribute, secondsCeil(_timings.idle));
    for (const auto &[name, value] : headers) {
        request.setRawHeader(name, value);
    }
    return request;
}

QCoro::Task<HttpAnswer> HttpClient::send(QByteArray verb, QUrl url, HttpHeaders headers, QByteArray body,
                                         HttpLimits limits, TransferProgress onDownload) {
    QNetworkReply *reply = _manager->sendCustomRequest(_request(url, headers), verb, body);
    auto watch = std::make_unique<ReplyWatch>(reply, limits, TransferProgress{}, std::move(onDownload));
    co_return co_await awaitReply(std::move(watch));
}

QCoro::Task<HttpAnswer> HttpClient::post(QUrl url, HttpHeaders headers, QByteArray bytes, HttpLimits limits,
                                         TransferProgress onUpload) {
    QNetworkRequest request = _request(url, headers);
    request.setHeader(QNetworkRequest::ContentLengthHeader, bytes.size());
    request.setAttribute(QNetworkRequest::DoNotBufferUploadDataAttribute, true);
    auto *source = new QBuffer();
    source->setData(bytes);
    source->open(QIODevice::ReadOnly);
    QNetworkReply *reply = _manager->post(request, source);
    source->setParent(reply);
    auto watch = std::make_unique<ReplyWatch>(reply, limits, std::move(onUpload), TransferProgress{});
    watch->reportUploadOf(bytes.size());
    co_return co_await awaitReply(std::move(watch));
}

QCoro::Task<HttpAnswer> uploadBytes(QUrl url, QByteArray bytes, HttpHeaders headers, TransferProgress progress,
                                    std::optional<QByteArray> devCa, NetTimings timings) {
    // A client of its own, closed whatever happens, so a stuck upload never
    // holds a connection that other requests would queue behind.
    HttpClient client(devCa, timings);
    const HttpLimits limits{timings.connect, timings.uploadOpen, std::nullopt, timings.transferStall, std::nullopt};
    co_return co_await client.post(std::move(url), std::move(headers), std::move(bytes), limits, std::move(progress));
}

} // namespace tazu
