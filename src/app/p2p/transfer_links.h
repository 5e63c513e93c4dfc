#pragma once

#include "app/p2p/transfer_link.h"
#include "protocol/j.h"
#include "util/async_mutex.h"

#include <QCoroTask>
#include <QHash>
#include <QObject>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

class QTimer;

namespace tazu {

class AccountContext;
class E2eModel;
class PeerSignal;
class RtcEngine;
class SignedInSession;
struct TransferTimings;

// The open links of the transfer manager: which share each serves or which
// download it fetches for, the signals that reach them (one link's in
// order, links apart), their peer connections, the watchdog over silent
// ones, and their teardown.
class TransferLinks final : public QObject {
    Q_OBJECT

public:
    // Remote candidates one link takes, as a call does.
    static constexpr int maxLinkCandidates = 128;

    // What the serving and the downloading side do with a link's signals.
    struct Handlers {
        // An offer of a new link.
        std::function<QCoro::Task<void>(PeerSignal signal)> offer;
        // The serving side refused the link.
        std::function<QCoro::Task<void>(TransferLinkPtr link, PeerSignal signal)> refused;
        // A link that stayed silent before its transfer ran.
        std::function<void(TransferLinkPtr link)> silent;
    };

    TransferLinks(SignedInSession &session, AccountContext &account, E2eModel &e2e, RtcEngine &rtc,
                  const TransferTimings &timings, Handlers handlers);

    // Every incoming "fx-" signal of the session.
    void onSignal(const PeerSignal &signal);

    [[nodiscard]] TransferLinkPtr link(const QString &x) const { return _links.value(x); }
    [[nodiscard]] bool contains(const QString &x) const { return _links.contains(x); }
    [[nodiscard]] int count() const { return static_cast<int>(_links.size()); }
    [[nodiscard]] QList<TransferLinkPtr> all() const { return _links.values(); }
    // Adds a link that serves the share `shareId`.
    void addServing(const TransferLinkPtr &link, const QString &shareId);
    // Adds a link that fetches for the download of `key`.
    void addFetching(const TransferLinkPtr &link, const QString &key);
    // The download a link fetches for; empty for none.
    [[nodiscard]] QString fetchedKey(const QString &x) const { return _fetching.value(x); }
    struct Served {
        QString shareId;
        TransferLinkPtr link;
    };
    // The open links that serve a share.
    [[nodiscard]] QList<Served> served() const;

    // A peer connection for the link, its candidates and signals wired up.
    QCoro::Task<std::shared_ptr<RtcPeerConnection>> newPc(TransferLinkPtr link);
    // Hands the peer connection the candidates that came before its answer.
    QCoro::Task<void> flushIce(TransferLinkPtr link);
    QCoro::Task<void> drop(TransferLinkPtr link);
    // Tells the peer the link is over.
    QCoro::Task<void> bye(TransferLinkPtr link);
    // Drops the link of a transfer that ended; after a failure the peer is
    // told first, unless the link is closed already.
    QCoro::Task<void> end(TransferLinkPtr link, bool failed);
    // Starts the watchdog unless it runs.
    void watch();
    // Closes every link and handles no signal from now on.
    void dispose();

private:
    QCoro::Task<void> _handleInTurn(PeerSignal signal);
    QCoro::Task<void> _handle(PeerSignal signal);
    QCoro::Task<void> _onAnswer(TransferLinkPtr link, PeerSignal signal);
    void _watch();

    SignedInSession &_session;
    AccountContext &_account;
    E2eModel &_e2e;
    RtcEngine &_rtc;
    const TransferTimings &_timings;
    Handlers _handlers;
    bool _disposed = false;
    QHash<QString, TransferLinkPtr> _links;
    // Signals of one link are handled in order; links do not wait for each other.
    QHash<QString, std::shared_ptr<AsyncMutex>> _linkChains;
    QHash<QString, QString> _serving;
    QHash<QString, QString> _fetching;
    QTimer *_watchdog = nullptr;
};

} // namespace tazu
