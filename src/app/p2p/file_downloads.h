#pragma once

#include "app/data/chat_message.h"
#include "app/p2p/transfer_link.h"
#include "app/p2p/transfer_options.h"
#include "app/p2p/transfer_records.h"

#include <QCoroTask>
#include <QHash>
#include <QList>
#include <QObject>
#include <QString>

#include <chrono>
#include <exception>
#include <memory>
#include <optional>

namespace tazu {

class MediaService;
class PeerSignal;
class Prefs;
class ReceiveSink;
class TransferLinks;
class UsersModel;

// The downloading side of direct transfers: the state of each file card and
// of each replica source, connecting to the sharing device, receiving with
// resume records, retries, pause and cancel.
class FileDownloads final : public QObject {
    Q_OBJECT

public:
    using StatePtr = std::shared_ptr<DownloadState>;

    static constexpr int maxTransferRetries = 5;
    static constexpr int maxConnectRetries = 3;

    struct Needs {
        Prefs &prefs;
        MediaService &media;
        UsersModel &users;
    };

    FileDownloads(Needs needs, TransferLinks &links, TransferContext context);

    // The state of the message's file card, made when missing; none for a
    // message without a direct-transfer file.
    [[nodiscard]] StatePtr stateOf(const ChatMessage &message);
    QCoro::Task<void> startDownload(ChatMessage message);
    // By the state's key (DownloadState::key).
    QCoro::Task<void> pause(QString key);
    QCoro::Task<void> cancel(QString key);

    // A replica source's state joins the downloads and connects; it leaves by forget().
    void fetch(const StatePtr &state);
    void forget(const StatePtr &state);
    [[nodiscard]] QList<StatePtr> replicas() const;
    void fail(const StatePtr &state, const QString &text);
    [[nodiscard]] static TransferLinkPtr linkOf(const StatePtr &state);

    // The serving side refused a link of a download.
    QCoro::Task<void> refused(TransferLinkPtr link, PeerSignal signal);
    // A link that stayed silent before its transfer ran.
    void silent(const TransferLinkPtr &link);
    // A sender came online or went away.
    void onPresence();
    // Whether a download receives.
    [[nodiscard]] bool busy() const;
    // Ends and forgets every download of an account that is gone.
    void accountChanged();
    // Ends every download; none starts again.
    void dispose();

private:
    [[nodiscard]] bool _isCurrent(const StatePtr &state) const;
    [[nodiscard]] Json _savedDownloads(const std::optional<QString> &scope) const;
    void _saveDownload(const QString &id, const std::optional<Json> &record, const std::optional<QString> &scope);
    // The key the downloads recorded the state's file under, if any.
    [[nodiscard]] std::optional<QString> _savedKey(const StatePtr &state) const;
    QCoro::Task<std::optional<QString>> _savedPath(StatePtr state);
    QCoro::Task<void> _confirmSaved(StatePtr state);
    QCoro::Task<void> _connect(StatePtr state);
    QCoro::Task<void> _connectSteps(StatePtr state);
    QCoro::Task<void> _tryLan(StatePtr state, TransferLinkPtr link);
    QCoro::Task<void> _openedWebRtc(StatePtr state, TransferLinkPtr link, std::shared_ptr<TransferChannel> channel);
    // The channel the download runs over from now on, through the test hook.
    std::shared_ptr<TransferChannel> _choose(const StatePtr &state, const TransferLinkPtr &link,
                                             std::shared_ptr<TransferChannel> channel, bool viaLan);
    QCoro::Task<void> _receive(StatePtr state, TransferLinkPtr link, std::shared_ptr<TransferChannel> channel);
    // A transfer that ended with `failure`: retry, pause or fail.
    QCoro::Task<void> _afterFailure(StatePtr state, std::shared_ptr<ReceiveSink> sink, std::exception_ptr failure);
    QCoro::Task<void> _notConnected(StatePtr state, TransferLinkPtr link);
    QCoro::Task<void> _waitForSender(StatePtr state, TransferLinkPtr link);
    void _retryLater(const StatePtr &state, std::chrono::milliseconds delay);
    // Stops every download where it is; its replica fails with `reason`.
    void _stopAll(const QString &reason);

    Needs _needs;
    TransferLinks &_links;
    TransferContext _context;
    bool _disposed = false;
    QHash<QString, StatePtr> _downloads;
};

} // namespace tazu
