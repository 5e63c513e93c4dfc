// Load on the stand-in server over loopback: 200 signed-in WebSocket
// clients in 20 groups of 10 send 20,000 messages through REST; every
// message must reach every member's device (the sender's included) exactly
// once. Reports messages per second and the delivery latency, measured from
// the moment a message's POST leaves to the moment a member's frame arrives.
#include "crypto/bytes.h"
#include "protocol/j.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QNetworkReply>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>
#include <QWebSocket>

#include <algorithm>
#include <functional>
#include <memory>
#include <vector>
#include "bench_main.h"

namespace {

using tazu::Json;

// Starts the server as a child process, signs up the clients, then plays all of them from one
// event loop and checks who received what. setUp() must succeed before run(), which relies on its
// tokens, device ids, group ids and open sockets. In run() an answered POST triggers the next one,
// while frames from the sockets are tallied in a table with one cell for each pair of message and
// user. _count() reads that table at the end. The callbacks run on the loop's thread, so the
// shared counters need no locks.
const int kUsers = tazu::bench::sized(200, 20);
constexpr int kGroupSize = 10;
const int kGroups = kUsers / kGroupSize;
const int kMessages = tazu::bench::sized(20000, 100);
constexpr int kWindow = 64;        // messages in flight at once
constexpr int kManagers = 8;       // HTTP connections: 6 per manager
constexpr int kSetupWindow = 32;   // setup requests in flight at once
constexpr int kDeadlineMs = 180000;
constexpr int kPingMs = 15000;

// The socket is held by pointer because a QObject cannot be moved, while a vector element must be
// movable for resize().
struct User {
    QString token;
    qint64 userId = 0;
    qint64 deviceId = 0;
    std::unique_ptr<QWebSocket> socket;
    bool hello = false;
};

// deliveries counts each frame with a known message number, extra copies and wrong recipients
// included, so it can match the expected total while missing is not zero. refused counts POSTs
// answered with anything but 200, or not answered at all.
struct Outcome {
    double seconds = 0;
    std::vector<double> latenciesMs;
    qint64 deliveries = 0;
    qint64 duplicates = 0;
    qint64 missing = 0;
    qint64 strays = 0;
    qint64 refused = 0;
};

std::string b64(const QByteArray &bytes) {
    return bytes.toBase64().toStdString();
}

// Runs the event loop until `done` holds or the deadline passes.
bool runUntil(const std::function<bool()> &done, int ms) {
    QEventLoop loop;
    QTimer tick;
    // The condition is polled every 2 ms, so callers only change plain counters and need not
    // signal anything. The price is that a wait may end up to a tick late.
    QObject::connect(&tick, &QTimer::timeout, &loop, [&] {
        if (done()) {
            loop.quit();
        }
    });
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    tick.start(2);
    // A condition that already holds skips the loop; the check at the end tells success from a
    // passed deadline.
    if (!done()) {
        loop.exec();
    }
    return done();
}

// Owns the server process, its temporary data directory and the clients. Users are numbered so
// that group g holds users g * kGroupSize up to the next multiple: with groups of 10, group 7 is
// users 70 to 79. _makeGroup(), _sendNext() and _count() all depend on this layout and must change
// together.
class LoadRig final {
public:
    ~LoadRig() {
        // The sockets are closed before the server is asked to stop, and the wait lets it exit
        // before _dir removes its data.
        _users.clear();
        if (_server.state() != QProcess::NotRunning) {
            _server.terminate();
            _server.waitForFinished(10000);
        }
    }

    // Server, accounts, keys, groups and sockets; the error text on failure.
    QString setUp() {
        if (!_dir.isValid() || !_startServer()) {
            return QStringLiteral("the server did not start");
        }
        for (int i = 0; i < kManagers; ++i) {
            _managers.push_back(std::make_unique<QNetworkAccessManager>());
            _managers.back()->setProxy(QNetworkProxy::NoProxy);
        }
        // Sized once and left alone until the destructor: the socket callbacks keep references to
        // elements, which a later resize could invalidate.
        _users.resize(kUsers);
        // The order matters, and each stage ends before the next begins. Registration yields the
        // token that the other requests send, and a group needs the user ids of all its members.
        if (!_inBatches(kUsers, [this](int i, auto done) { _register(i, done); })
            || !_inBatches(kUsers, [this](int i, auto done) { _uploadKeys(i, done); })
            || !_inBatches(kUsers, [this](int i, auto done) { _whoAmI(i, done); })
            || !_inBatches(kGroups, [this](int g, auto done) { _makeGroup(g, done); })) {
            return QStringLiteral("setting up accounts and groups failed");
        }
        if (!_openSockets()) {
            return QStringLiteral("the sockets did not all sign in");
        }
        // The payloads are made once and shared by all messages, which keeps random generation and
        // base64 out of the measured run.
        _envelope = b64(QByteArray("TS\x01\x01", 4) + tazu::randomBytes(60));
        _body = b64(tazu::randomBytes(48));
        _history = b64(QByteArray(1, '\x01') + tazu::randomBytes(60));
        return {};
    }

    Outcome run() {
        _outcome = Outcome{};
        _sentAt.assign(kMessages, 0);
        // One byte for each message and user: 20,000 × 200 is 4,000,000 cells. The cell of message
        // k and user u is k * kUsers + u.
        _received.assign(static_cast<std::size_t>(kMessages) * kUsers, 0);
        _replies = 0;
        _next = 0;
        _clock.start();
        // Only the first window is sent here; after that a reply sends the next message, so the
        // number in flight stays at kWindow until the messages run out.
        for (int i = 0; i < kWindow && _next < kMessages; ++i) {
            _sendNext();
        }
        const qint64 expected = static_cast<qint64>(kMessages) * kGroupSize;
        // Both conditions are needed, since a frame can arrive before the reply to its POST and
        // the other way round. The delivery total only decides when to stop; a lost delivery keeps
        // the wait going until the deadline.
        runUntil([&] { return _replies == kMessages && _outcome.deliveries >= expected; }, kDeadlineMs);
        // Read before the extra wait below, so those 300 ms do not lower the message rate.
        _outcome.seconds = static_cast<double>(_clock.nsecsElapsed()) / 1e9;
        // Late copies would show as duplicates: give them a moment.
        runUntil([] { return false; }, 300);
        _count();
        return _outcome;
    }

private:
    using Done = std::function<void(bool)>;

    bool _startServer() {
        // Port 0 lets the system pick a free port; the server's output then tells which one.
        _server.start(QStringLiteral(TAZU_DEVSERVER_PATH),
                      {QStringLiteral("--data"), _dir.filePath(QStringLiteral("data")), QStringLiteral("--listen"),
                       QStringLiteral("127.0.0.1:0")});
        if (!_server.waitForStarted(10000)) {
            return false;
        }
        QElapsedTimer timer;
        timer.start();
        while (_port == 0 && timer.elapsed() < 20000) {
            if (!_server.canReadLine() && !_server.waitForReadyRead(200)) {
                continue;
            }
            const QStringList words = QString::fromUtf8(_server.readLine()).trimmed().split(QLatin1Char(' '));
            if (words.size() == 2 && words[0] == QLatin1String("listening")) {
                _port = static_cast<quint16>(words[1].mid(words[1].lastIndexOf(QLatin1Char(':')) + 1).toUInt());
            }
        }
        return _port != 0;
    }

    // Sends one request and hands `done` the status and the raw body. With no HTTP response the
    // status attribute is empty and reads as 0, so the callers' comparison with 200 covers network
    // errors too. An empty token leaves the authorization header out, as registration needs.
    void _request(const QByteArray &method, const QString &path, const std::optional<Json> &body, const QString &token,
                  std::function<void(int, const QByteArray &)> done) {
        QNetworkRequest request(QUrl(QStringLiteral("http://127.0.0.1:%1%2").arg(_port).arg(path)));
        request.setRawHeader("content-type", "application/json; charset=utf-8");
        if (!token.isEmpty()) {
            request.setRawHeader("authorization", "Bearer " + token.toUtf8());
        }
        // Requests go to the managers in turn, since each one limits its connections to a host.
        auto &manager = *_managers[_nextManager++ % _managers.size()];
        QNetworkReply *reply =
            manager.sendCustomRequest(request, method, body ? tazu::jsonText(*body) : QByteArray());
        QObject::connect(reply, &QNetworkReply::finished, reply, [reply, done = std::move(done)] {
            done(reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(), reply->readAll());
            // The reply is still emitting its signal here, so it is deleted later, from the event
            // loop.
            reply->deleteLater();
        });
    }

    // Runs `step` for 0..count-1 with a bounded number in flight.
    bool _inBatches(int count, const std::function<void(int, Done)> &step) {
        int started = 0;
        int finished = 0;
        bool ok = true;
        // Each completion calls launch() again, which refills the free places: with 200 steps and
        // a window of 32, 32 start at once and each finished one lets in another. The callbacks
        // refer to the locals of this function, which therefore waits for all steps.
        std::function<void()> launch = [&] {
            while (started < count && started - finished < kSetupWindow) {
                step(started++, [&](bool success) {
                    // A failed step does not stop the others; it only turns the final result
                    // false.
                    ok = ok && success;
                    ++finished;
                    launch();
                });
            }
        };
        launch();
        // `ok` must be read after the wait, when the steps have reported.
        return runUntil([&] { return finished == count; }, 60000) && ok;
    }

    void _register(int i, const Done &done) {
        // Key fields get random bytes of a fixed length, as this client never decrypts anything.
        // The padded number, load_0007 for user 7, keeps the names distinct.
        const Json body{{"username", QStringLiteral("load_%1").arg(i, 4, 10, QLatin1Char('0')).toStdString()},
                        {"displayName", "Нагрузка"},
                        {"kdfSalt", b64(tazu::randomBytes(16))},
                        {"kdfIterations", 600000},
                        {"authKey", b64(tazu::randomBytes(32))},
                        {"identity", b64(QByteArray(1, '\x01') + tazu::randomBytes(64))},
                        {"device", {{"name", "Linux"}, {"platform", "linux"}}}};
        _request("POST", QStringLiteral("/api/auth/register"), body, {},
                 [this, i, done](int status, const QByteArray &raw) {
                     const Json reply = Json::parse(raw.toStdString(), nullptr, false);
                     if (status != 200 || !reply.is_object()) {
                         done(false);
                         return;
                     }
                     _users[i].token = QString::fromStdString(reply["token"].get<std::string>());
                     _users[i].userId = reply["me"]["user"]["id"].get<qint64>();
                     done(true);
                 });
    }

    void _uploadKeys(int i, const Done &done) {
        const Json body{{"signedPreKey",
                         {{"id", 1}, {"key", b64(tazu::randomBytes(32))}, {"signature", b64(tazu::randomBytes(64))}}},
                        {"oneTimePreKeys", Json::array()}};
        _request("PUT", QStringLiteral("/api/devices/keys"), body, _users[i].token,
                 [done](int status, const QByteArray &) { done(status == 200); });
    }

    void _whoAmI(int i, const Done &done) {
        _request("GET", QStringLiteral("/api/devices/keys"), std::nullopt, _users[i].token,
                 [this, i, done](int status, const QByteArray &raw) {
                     const Json reply = Json::parse(raw.toStdString(), nullptr, false);
                     // This id later names the user's entry in a message's `keys`; 0 stands for an
                     // unusable reply and fails the step.
                     _users[i].deviceId = reply.is_object() ? reply.value("deviceId", qint64(0)) : 0;
                     done(status == 200 && _users[i].deviceId > 0);
                 });
    }

    void _makeGroup(int g, const Done &done) {
        Json members = Json::array();
        // Starts at 1 because member 0 creates the group with its own token and is not listed.
        for (int m = 1; m < kGroupSize; ++m) {
            members.push_back(_users[g * kGroupSize + m].userId);
        }
        _request("POST", QStringLiteral("/api/groups"), Json{{"title", "Нагрузка"}, {"memberIds", members}},
                 _users[g * kGroupSize].token, [this, g, done](int status, const QByteArray &raw) {
                     const Json reply = Json::parse(raw.toStdString(), nullptr, false);
                     // Replies come in any order, so whichever is first makes room for all groups;
                     // for the later ones the call changes nothing.
                     _groupIds.resize(kGroups);
                     _groupIds[g] = reply.is_object() ? reply.value("id", qint64(0)) : 0;
                     done(status == 200 && _groupIds[g] > 0);
                 });
    }

    bool _openSockets() {
        for (int i = 0; i < kUsers; ++i) {
            User &user = _users[i];
            user.socket = std::make_unique<QWebSocket>();
            user.socket->setProxy(QNetworkProxy::NoProxy);
            QObject::connect(user.socket.get(), &QWebSocket::connected, user.socket.get(), [&user] {
                // The token goes in the first text frame, not in a header. The client counts as
                // signed in only when the server's "hello" frame arrives.
                user.socket->sendTextMessage(
                    QString::fromStdString(Json{{"t", "auth"}, {"token", user.token.toStdString()}}.dump()));
            });
            QObject::connect(user.socket.get(), &QWebSocket::textMessageReceived, user.socket.get(),
                             [this, i](const QString &text) { _onFrame(i, text); });
            user.socket->open(QUrl(QStringLiteral("ws://127.0.0.1:%1/ws").arg(_port)));
        }
        // The server closes sockets that stay silent; the client pings.
        QObject::connect(&_ping, &QTimer::timeout, &_ping, [this] {
            for (auto &user : _users) {
                user.socket->sendTextMessage(QStringLiteral("{\"t\":\"ping\"}"));
            }
        });
        _ping.start(kPingMs);
        return runUntil(
            [this] { return std::all_of(_users.cbegin(), _users.cend(), [](const User &u) { return u.hello; }); },
            30000);
    }

    void _sendNext() {
        const int k = _next++;
        const int group = k % kGroups;
        // Messages go round the groups, and after each full round the next member sends. With 20
        // groups of 10, message 47 goes to group 47 % 20 = 7, and 47 / 20 = 2 makes user 72 the
        // sender.
        const int sender = group * kGroupSize + (k / kGroups) % kGroupSize;
        Json keys = Json::object();
        for (int m = 0; m < kGroupSize; ++m) {
            const int member = group * kGroupSize + m;
            // Each other member's device gets an entry, nine in a group of ten; the sender has
            // none, yet its frame is expected like the rest.
            if (member != sender) {
                keys[std::to_string(_users[member].deviceId)] = _envelope;
            }
        }
        const Json body{{"clientId", "m" + std::to_string(k)}, {"body", _body}, {"keys", keys}, {"history", _history}};
        // Stamped before the request is handed over, so a wait for a free connection counts as
        // latency. With 64 in flight over 8 × 6 = 48 connections, up to 16 can be waiting.
        _sentAt[k] = _clock.nsecsElapsed();
        _request("POST", QStringLiteral("/api/chats/%1/messages").arg(_groupIds[group]), body, _users[sender].token,
                 [this](int status, const QByteArray &) {
                     ++_replies;
                     _outcome.refused += status == 200 ? 0 : 1;
                     // A refused message also frees its place, so the run still goes through all
                     // messages.
                     if (_next < kMessages) {
                         _sendNext();
                     }
                 });
    }

    void _onFrame(int user, const QString &text) {
        const Json frame = Json::parse(text.toStdString(), nullptr, false);
        if (!frame.is_object()) {
            return;
        }
        const std::string type = frame.value("t", std::string());
        if (type == "hello") {
            _users[user].hello = true;
            return;
        }
        if (type != "message") {
            return;
        }
        const std::string clientId = frame["m"].value("clientId", std::string());
        // The number after the first letter leads back to the message: "m47" gives 47. An id too
        // short to hold one gives -1 and counts as a stray.
        const int k = clientId.size() > 1 ? std::stoi(clientId.substr(1)) : -1;
        if (k < 0 || k >= kMessages) {
            ++_outcome.strays;
            return;
        }
        ++_received[static_cast<std::size_t>(k) * kUsers + user];
        ++_outcome.deliveries;
        // One sample for each delivery, not for each message, so a message to ten members adds
        // ten.
        _outcome.latenciesMs.push_back(static_cast<double>(_clock.nsecsElapsed() - _sentAt[k]) / 1e6);
    }

    // Every message once on every member's device, nowhere else.
    void _count() {
        for (int k = 0; k < kMessages; ++k) {
            const int group = k % kGroups;
            for (int user = 0; user < kUsers; ++user) {
                const int got = _received[static_cast<std::size_t>(k) * kUsers + user];
                // Integer division gives the user's group: 73 / 10 is 7.
                const bool member = user / kGroupSize == group;
                if (member && got == 0) {
                    ++_outcome.missing;
                } else if (member && got > 1) {
                    // Only copies beyond the first count: three arrivals add 2.
                    _outcome.duplicates += got - 1;
                } else if (!member) {
                    _outcome.strays += got;
                }
            }
        }
    }

    QTemporaryDir _dir;
    QProcess _server;
    quint16 _port = 0;
    std::vector<std::unique_ptr<QNetworkAccessManager>> _managers;
    std::size_t _nextManager = 0;
    std::vector<User> _users;
    std::vector<qint64> _groupIds;
    QTimer _ping;
    std::string _envelope;
    std::string _body;
    std::string _history;
    QElapsedTimer _clock;
    std::vector<qint64> _sentAt;
    std::vector<quint8> _received;
    int _replies = 0;
    int _next = 0;
    Outcome _outcome;
};

// Takes the values by copy because it sorts them, which leaves the caller's list in arrival order.
double percentile(std::vector<double> values, double p) {
    if (values.empty()) {
        return 0;
    }
    std::sort(values.begin(), values.end());
    // Rounds down to an existing sample without interpolating: for 5 values and p = 0.99, 0.99 * 4
    // = 3.96 picks index 3, the second largest.
    const auto at = static_cast<std::size_t>(p * static_cast<double>(values.size() - 1));
    return values[at];
}

void BM_ServerLoad(benchmark::State &state) {
    LoadRig rig;
    // Runs before the timed loop, so starting the server and creating accounts is not measured.
    if (const QString error = rig.setUp(); !error.isEmpty()) {
        state.SkipWithError(qPrintable(error));
        return;
    }
    Outcome outcome;
    for (auto _ : state) {
        outcome = rig.run();
    }
    state.counters["messages_per_s"] = kMessages / outcome.seconds;
    state.counters["p50_ms"] = percentile(outcome.latenciesMs, 0.50);
    state.counters["p99_ms"] = percentile(outcome.latenciesMs, 0.99);
    state.counters["deliveries"] = static_cast<double>(outcome.deliveries);
    state.counters["missing"] = static_cast<double>(outcome.missing);
    state.counters["duplicates"] = static_cast<double>(outcome.duplicates);
    state.counters["strays"] = static_cast<double>(outcome.strays);
    state.counters["refused"] = static_cast<double>(outcome.refused);
    // The counters are set first and a single wrong delivery then marks the run as failed, so
    // speed is not reported as a success without correctness.
    if (outcome.missing || outcome.duplicates || outcome.strays || outcome.refused) {
        state.SkipWithError("a message did not reach every member device exactly once");
    }
}

// One iteration for each rig, because run() numbers its messages from m0 again on the same server
// and groups.
BENCHMARK(BM_ServerLoad)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

int main(int argc, char **argv) {
    return tazu::bench::runBenchmarks<QCoreApplication>(argc, argv);
}
