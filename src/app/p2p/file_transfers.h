#pragma once

#include "app/data/chat_message.h"
#include "app/p2p/transfer_options.h"
#include "app/p2p/transfer_records.h"

#include <QCoroTask>
#include <QList>
#include <QObject>
#include <QString>

#include <memory>
#include <optional>

class QTimer;

namespace tazu {

class AccountContext;
class ChatsModel;
class E2eModel;
class FileDownloads;
class KeepAwake;
class MediaReplicas;
class MediaService;
class Prefs;
class RtcEngine;
class ShareServer;
class SignedInSession;
class TransferLinks;
class UsersModel;

// The process-wide manager of direct transfers: the user's shares, and the
// parts that serve them (ShareServer), download (FileDownloads), fetch and
// announce media replicas (MediaReplicas) over the links they share
// (TransferLinks). Made once at start-up and kept until the process ends.
class FileTransfers final : public QObject {
    Q_OBJECT

public:
    // What the transfer manager uses of the signed-in state.
    struct Needs {
        SignedInSession &session;
        AccountContext &account;
        Prefs &prefs;
        MediaService &media;
        E2eModel &e2e;
        ChatsModel &chats;
        UsersModel &users;
    };

    FileTransfers(Needs needs, RtcEngine &rtc, TransferOptions options = {});
    ~FileTransfers() override;

    // --- Sharing ---
    // Picks a file and shares it into the chat; false when nothing was picked.
    QCoro::Task<bool> shareFile(qint64 chatId, std::optional<qint64> replyTo = std::nullopt);
    QCoro::Task<void> sharePicked(qint64 chatId, PickedShare picked, std::optional<qint64> replyTo = std::nullopt);
    [[nodiscard]] std::optional<P2pShare> share(const QString &id) const;
    [[nodiscard]] bool sharing(const QString &id) const { return share(id).has_value(); }
    [[nodiscard]] QList<UploadState> uploads(const QString &id) const;
    QCoro::Task<void> stopSharing(QString id);
    QCoro::Task<void> dropStaleShares();

    // --- Downloading ---
    // The state of the message's file card, made when missing; none for a
    // message without a direct-transfer file.
    [[nodiscard]] std::shared_ptr<DownloadState> stateOf(const ChatMessage &message);
    QCoro::Task<void> startDownload(ChatMessage message);
    // By the state's key (DownloadState::key).
    QCoro::Task<void> pause(QString key);
    QCoro::Task<void> cancel(QString key);

    // --- Media replicas ---
    // Tells the server which encrypted media this device holds; callers
    // during a pass share it and cause exactly one more pass.
    QCoro::Task<void> announceReplicas();
    // Empties the encrypted media cache, stops every replica transfer and
    // announces the empty list.
    QCoro::Task<void> clearMediaCache();

    void dispose();

signals:
    void changed();

private:
    [[nodiscard]] std::optional<QString> _currentScope() const;
    [[nodiscard]] qint64 _deviceId() const;
    [[nodiscard]] QString _recordsKey() const;
    void _onClient();
    void _onKeys();
    void _awakeUpdate();
    void _changed(bool soon = false);

    Needs _needs;
    TransferOptions _options;
    QMetaObject::Connection _signalSub;
    QList<QMetaObject::Connection> _listeners;
    bool _disposed = false;
    QTimer *_notifyTimer = nullptr;
    bool _awake = false;
    std::unique_ptr<KeepAwake> _awakeHold;
    std::optional<QString> _scope;
    // Each part after those it uses, so it also goes before them.
    std::unique_ptr<TransferLinks> _links;
    std::unique_ptr<FileDownloads> _downloads;
    std::unique_ptr<ShareServer> _server;
    std::unique_ptr<MediaReplicas> _replicas;
};

} // namespace tazu
