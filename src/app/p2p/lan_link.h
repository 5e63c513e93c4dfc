#pragma once

#include "app/p2p/transfer_timings.h"
#include "protocol/j.h"
#include "util/completer.h"

#include <QByteArray>
#include <QCoroTask>
#include <QHostAddress>
#include <QList>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>

class QSslServer;
class QTimer;

namespace tazu {

class SocketChannel;
class TransferChannel;

// The certificate and key of one local-network listener; made fresh for
// every listener and never stored.
struct LanIdentity {
    QByteArray certificatePem;
    // The SEC1 "EC PRIVATE KEY" form.
    QByteArray keyPem;
    // SHA-256 of the certificate's DER.
    QByteArray fingerprint;

    // Slow: callers run it on a worker thread.
    [[nodiscard]] static LanIdentity generate();
    [[nodiscard]] static QByteArray fingerprintOf(const QByteArray &der);
};

// Where and how a downloading device reaches a listener.
struct LanOffer {
    static constexpr qsizetype maxAddresses = 16;

    QStringList addresses;
    int port = 0;
    QByteArray fingerprint;
    QByteArray token;

    [[nodiscard]] Json toJson() const;
    // None unless every field has its type; the port must be 1 to 65535.
    [[nodiscard]] static std::optional<LanOffer> fromJson(const Json &value);
};

// The addresses worth offering: neither loopback nor link-local, in the
// given order.
[[nodiscard]] QStringList lanAddresses(const QList<QHostAddress> &all);
using AddressSource = std::function<QStringList()>;
// The filter over the system's interface addresses.
[[nodiscard]] AddressSource systemLanAddresses();

// A one-shot TLS listener on the offered addresses only: the first
// connection whose hello carries the token becomes the transfer's channel.
// A few connections at a time may wait to say their hello; more are dropped.
class LanServer final {
public:
    // Connections that have not said their hello yet: anyone on the network
    // can open them, and the one downloader needs a single one.
    static constexpr int maxGreeting = 4;

    struct State;

    ~LanServer();
    LanServer(const LanServer &) = delete;
    LanServer &operator=(const LanServer &) = delete;

    // None without an address, identity or port.
    static QCoro::Task<std::shared_ptr<LanServer>> start(AddressSource addresses, TransferTimings timings);

    [[nodiscard]] const LanOffer &offer() const;
    // The accepted channel, or none once the listener closed without one.
    // The channel belongs to whoever takes it.
    [[nodiscard]] Completer<std::shared_ptr<SocketChannel>>::Awaiter channel() const;
    // Stops listening; never throws.
    QCoro::Task<void> close();

private:
    explicit LanServer(std::shared_ptr<State> state);

    std::shared_ptr<State> _state;
};

// Which offered addresses a downloader connects to: never unspecified,
// multicast or broadcast ones; loopback only where both ends run on this
// machine on purpose (tests, benchmarks).
enum class LanTargets { network, loopbackToo };

// Connects to every allowed offered address at once and keeps the first
// connection with the pinned certificate; none when all fail or the time is up.
QCoro::Task<std::shared_ptr<TransferChannel>> lanConnect(LanOffer offer, TransferTimings timings,
                                                         LanTargets allowed = LanTargets::network);

} // namespace tazu
