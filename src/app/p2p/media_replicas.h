#pragma once

#include "app/data/media_ref.h"
#include "app/p2p/file_downloads.h"
#include "app/p2p/transfer_options.h"
#include "util/completer.h"

#include <QByteArray>
#include <QCoroTask>
#include <QHash>
#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>
#include <optional>

class QTimer;

namespace tazu {

class AccountContext;
class E2eModel;
class MediaService;
class Prefs;
class SignedInSession;
class TransferLinks;

// Media replicas: telling the server which encrypted media this device
// holds, fetching one from other members' devices for the media service,
// and clearing the cache.
class MediaReplicas final : public QObject {
    Q_OBJECT

public:
    static constexpr int maxReplicaFetches = 2;
    static constexpr int maxReplicaSources = 3;
    static constexpr int replicaBatch = 200;

    struct Needs {
        SignedInSession &session;
        AccountContext &account;
        Prefs &prefs;
        MediaService &media;
        E2eModel &e2e;
    };

    // Installs its hooks in the media service.
    MediaReplicas(Needs needs, FileDownloads &downloads, TransferLinks &links, TransferContext context);

    // Tells the server which encrypted media this device holds; callers
    // during a pass share it and cause exactly one more pass.
    QCoro::Task<void> announce();
    // Empties the encrypted media cache, stops every replica transfer and
    // announces the empty list.
    QCoro::Task<void> clearCache();
    // A download's progress may have moved: the fetches tell their callers.
    void progressed();
    // Fetches begun before now end.
    void accountChanged() { ++_generation; }
    void dispose();

private:
    using OnProgress = std::function<void(double)>;

    QCoro::Task<void> _announceLoop(Completer<void> done);
    QCoro::Task<void> _announceOnce();
    QCoro::Task<std::optional<QByteArray>> _fetch(MediaRef ref, OnProgress onProgress);
    QCoro::Task<std::optional<QByteArray>> _fetchInner(MediaRef ref, OnProgress onProgress);
    // One source of a replica fetch; none when it failed or gave other bytes.
    QCoro::Task<std::optional<QByteArray>> _fetchFrom(FileDownloads::StatePtr state, QString hash,
                                                      OnProgress onProgress);
    // The media service's hooks: nothing once the replicas are gone.
    static QCoro::Task<std::optional<QByteArray>> _fetchHook(QPointer<MediaReplicas> replicas, MediaRef ref,
                                                             OnProgress onProgress);
    static QCoro::Task<void> _announceHook(QPointer<MediaReplicas> replicas);

    Needs _needs;
    FileDownloads &_downloads;
    TransferLinks &_links;
    TransferContext _context;
    bool _disposed = false;
    qint64 _generation = 0;
    std::optional<Completer<void>> _announcing;
    bool _announceAgain = false;
    QTimer *_announceTimer = nullptr;
    int _fetches = 0;
    // The progress of each running source, by its state.
    QHash<DownloadState *, OnProgress> _progress;
};

} // namespace tazu
