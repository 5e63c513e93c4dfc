/*
 * Carries a transfer over a direct TLS connection inside a local network. One side starts a
 * LanServer, which makes a certificate and a random token, listens on the device's LAN addresses
 * and describes itself in a LanOffer. The other side passes that offer to lanConnect, which tries
 * the addresses at the same time and keeps the first socket whose certificate has the offered
 * fingerprint. It then sends the token as its hello; the server hands out the first channel whose
 * hello is accepted and stops listening. Running out of time shows on both sides as a null result.
 */
#include "app/p2p/lan_link.h"

#include "app/p2p/transfer_channels.h"
#include "crypto/bytes.h"
#include "crypto/prim.h"
#include "crypto/self_signed_certificate.h"
#include "util/detached.h"
#include "util/on_worker.h"

#include <QNetworkInterface>
#include <QSet>
#include <QSslConfiguration>
#include <QSslKey>
#include <QSslServer>
#include <QSslSocket>
#include <QTimer>

#include <cmath>

namespace tazu {

namespace {

constexpr qsizetype kTokenSize = 32;
constexpr qsizetype kPemLine = 64;

// Wraps DER bytes as PEM text with lines of kPemLine characters. For example, 100 bytes become 136
// base64 characters, written as lines of 64, 64 and 8.
QByteArray pem(const QByteArray &label, const QByteArray &der) {
    const QByteArray base64 = der.toBase64();
    QByteArray text = "-----BEGIN " + label + "-----\n";
    for (qsizetype at = 0; at < base64.size(); at += kPemLine) {
        text += base64.mid(at, kPemLine) + '\n';
    }
    return text + "-----END " + label + "-----\n";
}

// Standard base64 with its padding, nothing else.
std::optional<QByteArray> paddedBase64(const Json &value) {
    if (!value.is_string()) {
        return std::nullopt;
    }
    const QByteArray text = QByteArray::fromStdString(value.get<std::string>());
    const auto decoded = QByteArray::fromBase64Encoding(text, QByteArray::AbortOnBase64DecodingErrors);
    // Encoding the result again and comparing catches spellings that a decoder might let through.
    // "YR==" has a valid length, but its byte "a" encodes as "YQ==", so the text is refused.
    if (text.size() % 4 != 0 || !decoded || decoded.decoded.toBase64() != text) {
        return std::nullopt;
    }
    return decoded.decoded;
}

std::optional<int> portOf(const Json &value) {
    double number = 0;
    if (value.is_number_unsigned()) {
        const auto whole = value.get<std::uint64_t>();
        // Values above the port range become 0, which the range check below refuses.
        number = whole > 65'535 ? 0 : static_cast<double>(whole);
    } else if (value.is_number_integer()) {
        number = static_cast<double>(value.get<std::int64_t>());
    } else if (value.is_number_float()) {
        number = std::trunc(value.get<double>());
    } else {
        return std::nullopt;
    }
    // Written as a negation so that NaN, for which both comparisons are false, is refused too.
    if (!(number >= 1 && number <= 65'535)) {
        return std::nullopt;
    }
    return static_cast<int>(number);
}

// The peer's certificate is the one offered: same length, same bytes.
bool pinned(const QSslSocket &socket, const QByteArray &fingerprint) {
    const QSslCertificate certificate = socket.peerCertificate();
    if (certificate.isNull()) {
        return false;
    }
    // The fingerprint covers the whole certificate in DER form, computed by the same function that
    // LanIdentity::generate uses for the offer. The length is compared first, so an empty or
    // shortened fingerprint never matches.
    const QByteArray digest = LanIdentity::fingerprintOf(certificate.toDer());
    return digest.size() == fingerprint.size() && bytesEqual(digest, fingerprint);
}

// An offer comes from a peer: loopback would reach a service of this very
// machine, and an unspecified or multicast address no one device.
bool reachable(const QHostAddress &address, LanTargets allowed) {
    // Loopback is for the caller to decide: LanServer::start allows it for the addresses it
    // listens on, while lanConnect passes on what its own caller chose.
    if (address.isLoopback()) {
        return allowed == LanTargets::loopbackToo;
    }
    return !address.isNull() && address != QHostAddress::AnyIPv4 && address != QHostAddress::AnyIPv6 &&
           !address.isMulticast() && !address.isBroadcast();
}

// Keeps the usable addresses in their given order. An unusable entry is skipped and does not spoil
// the others.
QList<QHostAddress> targetsOf(const QStringList &texts, LanTargets allowed) {
    QList<QHostAddress> targets;
    for (const QString &text : texts) {
        QHostAddress address;
        // Parsed only: a name is never looked up.
        if (address.setAddress(text) && reachable(address, allowed)) {
            targets.append(address);
        }
        // Counts the kept addresses only, so refused entries do not use up the limit.
        if (targets.size() == LanOffer::maxAddresses) {
            break;
        }
    }
    return targets;
}

} // namespace

LanIdentity LanIdentity::generate() {
    const SelfSignedCertificate made = SelfSignedCertificate::generate(QStringLiteral("Tazu"));
    // The fingerprint is taken from the same DER bytes that go into the PEM text, so it fits the
    // certificate the server will present.
    return {pem("CERTIFICATE", made.certificateDer), pem("EC PRIVATE KEY", made.keyDer),
        fingerprintOf(made.certificateDer)};
}

QByteArray LanIdentity::fingerprintOf(const QByteArray &der) {
    return Prim::sha256(der);
}

// The short keys and the padded base64 are what fromJson expects, so the two have to change
// together.
Json LanOffer::toJson() const {
    Json list = Json::array();
    for (const QString &address : addresses) {
        list.push_back(address.toStdString());
    }
    Json object = Json::object();
    object["a"] = std::move(list);
    object["p"] = port;
    object["fp"] = fingerprint.toBase64().toStdString();
    object["t"] = token.toBase64().toStdString();
    return object;
}

std::optional<LanOffer> LanOffer::fromJson(const Json &value) {
    // The keys are checked first because operator[] on a const JSON object must not be used with a
    // missing key.
    if (!value.is_object() || !value.contains("a") || !value["a"].is_array() || !value.contains("p") ||
        !value.contains("fp") || !value.contains("t")) {
        return std::nullopt;
    }
    LanOffer offer;
    for (const Json &address : value["a"]) {
        // An entry that is not a string voids the whole offer. A string that is no usable address
        // passes here and is skipped later by targetsOf.
        if (!address.is_string()) {
            return std::nullopt;
        }
        offer.addresses.append(QString::fromStdString(address.get<std::string>()));
    }
    const auto port = portOf(value["p"]);
    // Only the encoding is checked at this point, not the length; a fingerprint of the wrong
    // length fails later in pinned.
    const auto fingerprint = paddedBase64(value["fp"]);
    const auto token = paddedBase64(value["t"]);
    if (!port || !fingerprint || !token) {
        return std::nullopt;
    }
    offer.port = *port;
    offer.fingerprint = *fingerprint;
    offer.token = *token;
    return offer;
}

// Keeps the addresses that another device could use. Loopback means the asking machine itself, and
// a link-local address has a meaning only on its own network segment.
QStringList lanAddresses(const QList<QHostAddress> &all) {
    QStringList kept;
    for (const QHostAddress &address : all) {
        if (!address.isNull() && !address.isLoopback() && !address.isLinkLocal()) {
            kept.append(address.toString());
        }
    }
    return kept;
}

AddressSource systemLanAddresses() {
    // Returns a function and not a list, so the interfaces are read each time a server starts and
    // a change of network is picked up.
    return [] { return lanAddresses(QNetworkInterface::allAddresses()); };
}

// Shared by the LanServer and the admit coroutines still running, so a connection being judged
// keeps it alive after the LanServer itself is gone.
struct LanServer::State {
    // One listener per offered address, all on one port.
    std::vector<std::unique_ptr<QSslServer>> servers;
    LanOffer offer;
    TransferTimings timings;
    // Completed with the accepted channel, or with null when the server closes before it has one.
    Completer<std::shared_ptr<SocketChannel>> channel;
    QTimer life;
    // Connections taken whose hello has not been judged yet: takeConnections counts up, admit
    // counts down, and maxGreeting is the ceiling.
    int greeting = 0;

    void close() {
        life.stop();
        // Wakes waiters with null if no peer was accepted. After an acceptance admit has already
        // completed the channel, and this line relies on that first completion counting.
        channel.complete(nullptr);
        for (const auto &server : servers) {
            server->close();
        }
    }
};

namespace {

// One accepted connection until its hello is judged or its time is up.
QCoro::Task<void> admit(std::shared_ptr<LanServer::State> state, std::shared_ptr<SocketChannel> channel) {
    QTimer limit;
    limit.setSingleShot(true);
    // The acceptance resumes this coroutine only on a later turn of the event
    // loop, and the limit may fire in between: it must not undo the acceptance.
    QObject::connect(&limit, &QTimer::timeout, channel.get(), [raw = channel.get()] { raw->helloTimeUp(); });
    // Bounds how long a silent connection can hold one of the maxGreeting places.
    limit.start(state->timings.helloLimit);
    const bool accepted = co_await channel->authorised();
    limit.stop();
    --state->greeting;
    // Two peers may both send a valid hello. The first gets the transfer and shuts the listeners;
    // the other one's channel is destroyed below.
    if (accepted && !state->channel.isCompleted()) {
        state->channel.complete(channel);
        state->close();
        co_return;
    }
    channel->destroy();
}

void takeConnections(const std::shared_ptr<LanServer::State> &state, QSslServer &server) {
    // One signal can stand for several waiting connections, so the queue is emptied here.
    while (server.hasPendingConnections()) {
        auto *socket = qobject_cast<QSslSocket *>(server.nextPendingConnection());
        if (!socket) {
            continue;
        }
        // The server is the parent of its pending sockets and would delete this one along with
        // itself, although an accepted channel has to outlive the listeners.
        socket->setParent(nullptr);
        // Once a peer has won, or while maxGreeting connections are being judged, a new one is cut
        // off without a hello.
        if (state->channel.isCompleted() || state->greeting >= LanServer::maxGreeting) {
            socket->abort();
            socket->deleteLater();
            continue;
        }
        ++state->greeting;
        auto channel = std::make_shared<SocketChannel>(socket, state->offer.token);
        startDetached(admit(state, std::move(channel)), QStringLiteral("LAN hello"));
    }
}

QSslConfiguration serverConfiguration(const LanIdentity &identity) {
    QSslConfiguration config = QSslConfiguration::defaultConfiguration();
    config.setCaCertificates({});
    // The connecting side has no certificate to show; it proves itself with the token from the
    // offer instead.
    config.setPeerVerifyMode(QSslSocket::VerifyNone);
    config.setLocalCertificate(QSslCertificate(identity.certificatePem, QSsl::Pem));
    config.setPrivateKey(QSslKey(identity.keyPem, QSsl::Ec, QSsl::Pem));
    return config;
}

} // namespace

LanServer::LanServer(std::shared_ptr<State> state) : _state(std::move(state)) {}

LanServer::~LanServer() {
    // Stops the listeners and ends waits on channel() with null, even if nobody called close().
    _state->close();
}

// Returns null when there is no address to offer, when no identity could be made, or when no
// address could be listened on. Otherwise the server is already listening when the caller gets it.
QCoro::Task<std::shared_ptr<LanServer>> LanServer::start(AddressSource addresses, TransferTimings timings) {
    const QStringList offered = addresses();
    if (offered.isEmpty()) {
        co_return {};
    }
    LanIdentity identity;
    try {
        auto job = [] { return LanIdentity::generate(); };
        auto making = onWorker<LanIdentity>(std::move(job));
        identity = co_await std::move(making);
    } catch (const std::exception &) {
        co_return {};
    }
    auto state = std::make_shared<State>();
    const QSslConfiguration config = serverConfiguration(identity);
    QStringList bound;
    // Port 0 lets the system choose for the first address, and the later ones must use the same
    // port because an offer carries only one. If the first gets 50123 and that port is taken on
    // the second address, the second is left out of the offer.
    quint16 port = 0;
    // Only where the offer says: a listener on every address would take
    // connections from networks the offer never named.
    for (const QHostAddress &address : targetsOf(offered, LanTargets::loopbackToo)) {
        auto server = std::make_unique<QSslServer>();
        server->setSslConfiguration(config);
        server->setMaxPendingConnections(LanServer::maxGreeting);
        if (!server->listen(address, port)) {
            continue;
        }
        port = server->serverPort();
        bound.append(address.toString());
        state->servers.push_back(std::move(server));
    }
    if (bound.isEmpty()) {
        co_return {};
    }
    state->offer = LanOffer{bound, port, identity.fingerprint, randomBytes(kTokenSize)};
    state->timings = timings;
    // State owns the servers, so a strong pointer in their slots would keep it alive for good.
    // Nothing waits between listening and connecting these slots, so no connection is announced
    // before they exist.
    std::weak_ptr<State> weak = state;
    for (const auto &server : state->servers) {
        QObject::connect(server.get(), &QSslServer::pendingConnectionAvailable, server.get(),
                         [weak, raw = server.get()] {
                             if (auto alive = weak.lock()) {
                                 takeConnections(alive, *raw);
                             }
                         });
    }
    state->life.setSingleShot(true);
    // The raw pointer is enough, because the timer is a member of State and cannot fire after it
    // is gone.
    QObject::connect(&state->life, &QTimer::timeout, &state->life, [raw = state.get()] { raw->close(); });
    state->life.start(timings.listenerLife);
    co_return std::shared_ptr<LanServer>(new LanServer(std::move(state)));
}

const LanOffer &LanServer::offer() const {
    return _state->offer;
}

// Gives the accepted channel, or null if the server is closed or listenerLife runs out first.
Completer<std::shared_ptr<SocketChannel>>::Awaiter LanServer::channel() const {
    return _state->channel.future();
}

QCoro::Task<void> LanServer::close() {
    // Ends the listening only. A channel that was already handed out stays open.
    _state->close();
    co_return;
}

namespace {

// The connection attempts of one offer; the sockets are children of
// `holder` until one wins.
struct Attempts {
    // Parent of the sockets and context of their slots, so destroying it ends the attempts still
    // running and the callbacks that point to this struct.
    QObject holder;
    QByteArray fingerprint;
    // A set, because one socket may report failure more than once, for instance on abort and again
    // through fail, and must count once.
    QSet<QSslSocket *> failed;
    qsizetype started = 0;
    Completer<QSslSocket *> winner;

    void fail(QSslSocket *socket) {
        failed.insert(socket);
        // Null is given only after the last attempt has failed: with three started, the third
        // different socket to fail settles it.
        if (failed.size() == started) {
            winner.complete(nullptr);
        }
    }
};

void attempt(Attempts &attempts, const QHostAddress &address, quint16 port) {
    auto *socket = new QSslSocket(&attempts.holder);
    QSslConfiguration config = QSslConfiguration::defaultConfiguration();
    // With no authorities configured, the self-signed certificate raises sslErrors. The slot below
    // lets the handshake continue only for the pinned certificate; for others the handshake fails.
    config.setCaCertificates({});
    socket->setSslConfiguration(config);
    Attempts *owner = &attempts;
    QObject::connect(socket, &QSslSocket::sslErrors, &attempts.holder, [owner, socket] {
        if (pinned(*socket, owner->fingerprint)) {
            socket->ignoreSslErrors();
        }
    });
    QObject::connect(socket, &QSslSocket::encrypted, &attempts.holder, [owner, socket] {
        // The certificate is checked here as well, since a connection without SSL errors never
        // passes through the slot above. A socket that finishes after the winner is aborted.
        if (owner->winner.isCompleted() || !pinned(*socket, owner->fingerprint)) {
            socket->abort();
            owner->fail(socket);
            return;
        }
        owner->winner.complete(socket);
    });
    QObject::connect(socket, &QSslSocket::errorOccurred, &attempts.holder, [owner, socket] { owner->fail(socket); });
    // Counted before connecting, so that a failure reported during the call already finds this
    // attempt included.
    ++attempts.started;
    socket->connectToHostEncrypted(address.toString(), port);
}

} // namespace

// Returns a connected channel that has sent its hello, or null when the offer has no usable
// address, no socket wins within connectLimit or the hello cannot be sent. The server's verdict on
// the token is not awaited here.
QCoro::Task<std::shared_ptr<TransferChannel>> lanConnect(LanOffer offer, TransferTimings timings,
                                                         LanTargets allowed) {
    const QList<QHostAddress> targets = targetsOf(offer.addresses, allowed);
    if (targets.isEmpty()) {
        co_return {};
    }
    auto attempts = std::make_shared<Attempts>();
    attempts->fingerprint = offer.fingerprint;
    for (const QHostAddress &address : targets) {
        attempt(*attempts, address, static_cast<quint16>(offer.port));
    }
    QTimer limit;
    limit.setSingleShot(true);
    // The lambda holds a copy of the completer, which shares its result with the original, so
    // running out of time looks the same as every attempt failing.
    QObject::connect(&limit, &QTimer::timeout, &limit, [done = attempts->winner]() mutable { done.complete(nullptr); });
    limit.start(timings.connectLimit);
    QSslSocket *won = co_await attempts->winner;
    limit.stop();
    if (!won) {
        co_return {}; // the attempts still running end with their holder
    }
    // From here on the channel deals with the socket; an error during the hello must no longer
    // count as a failed attempt.
    QObject::disconnect(won, nullptr, &attempts->holder, nullptr);
    // Without this the socket would be deleted together with the holder when this coroutine ends.
    won->setParent(nullptr);
    // Turns off the delay that TCP uses to gather small writes, so that short messages leave at
    // once.
    won->setSocketOption(QAbstractSocket::LowDelayOption, 1);
    // No token is given, unlike on the server side: this end sends one and does not ask for one.
    auto channel = std::make_shared<SocketChannel>(won, std::nullopt);
    Json hello = Json::object();
    hello["t"] = "hello";
    // Encoded as in the offer, with padded base64.
    hello["token"] = offer.token.toBase64().toStdString();
    const QString text = QString::fromStdString(hello.dump());
    try {
        auto sending = channel->sendText(text);
        co_await std::move(sending);
    } catch (const std::exception &) {
        co_return {};
    }
    co_return channel;
}

} // namespace tazu
