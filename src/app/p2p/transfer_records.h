#pragma once

#include "app/data/p2p_file_info.h"
#include "protocol/j.h"
#include "util/completer.h"

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>

#include <chrono>
#include <memory>
#include <optional>

class QTimer;

namespace tazu {

class Prefs;
class ReceiveSink;

// One file shared from this device (or, in memory only, a replica being served).
struct P2pShare {
    QString id;
    qint64 chat = 0;
    qint64 dev = 0;
    QString at;
    QString name;
    qint64 size = 0;
    QString mime = QStringLiteral("application/octet-stream");

    [[nodiscard]] Json toJson() const;
    // A FormatError unless id, at and name are texts and chat, dev and size numbers.
    [[nodiscard]] static P2pShare fromJson(const Json &map);
};

// The share list of one account scope; one unreadable entry makes it empty.
[[nodiscard]] QList<P2pShare> readShares(const Prefs &prefs, const QString &scope);
void writeShares(Prefs &prefs, const QString &scope, const QList<P2pShare> &shares);

// Which download a file card is: its chat, its sender, the offering device
// and the share id. Any member can post a card with someone else's share id,
// so the id alone would let one card take over another's state and records.
[[nodiscard]] QString downloadKey(qint64 chat, qint64 sender, const P2pFileInfo &file);
// The keys the downloads may record a received file under, the current one
// first, then the share id alone as older versions recorded it.
[[nodiscard]] QStringList receivedFileKeys(qint64 chat, qint64 sender, const P2pFileInfo &file);

// The resume records of one account scope: download key (share id alone in
// older records) -> {target, verified, name, size}.
[[nodiscard]] Json readResumeRecords(const Prefs &prefs, const QString &scope);
// Sets (or with none removes) one record and writes the whole object back.
void saveResumeRecord(Prefs &prefs, const QString &scope, const QString &id, const std::optional<Json> &record);
// The resume record of the download: under its key, else an older one under
// the share id alone for the same name and size, which moves to the key.
[[nodiscard]] std::optional<Json> takeResumeRecord(Prefs &prefs, const QString &scope, const QString &key,
                                                   const P2pFileInfo &file);

enum class DownloadStatus { idle, connecting, waiting, receiving, paused, done, failed };
[[nodiscard]] QString downloadStatusText(DownloadStatus status);

// The receiver's state of one file card (or one source of a replica).
struct DownloadState {
    DownloadState(P2pFileInfo info, qint64 chatId, qint64 senderId)
        : file(std::move(info)), chat(chatId), sender(senderId) {}

    P2pFileInfo file;
    std::optional<Completer<QByteArray>> replica;
    DownloadStatus status = DownloadStatus::idle;
    // The bytes checked and stored: the offset a resume starts from, as the
    // resume record holds it.
    qint64 verified = 0;
    // The bytes in the part file, the block still being checked included:
    // what the progress of a running transfer shows.
    qint64 received = 0;
    qint64 wireBytes = 0;
    qint64 savedBytes = 0;
    double speed = 0;
    std::optional<QString> message;
    std::optional<QString> savedPath;
    bool viaLan = false;
    qint64 chat = 0;
    qint64 sender = 0;
    std::optional<QString> scope;
    bool starting = false;
    qint64 generation = 0;
    std::shared_ptr<ReceiveSink> sink;
    // The current link; its type is private to the transfer manager, which
    // compares it by identity.
    std::shared_ptr<void> link;
    int retries = 0;
    std::shared_ptr<QTimer> retryTimer;
    bool senderOnline = false;

    [[nodiscard]] QString key() const { return downloadKey(chat, sender, file); }
    // Seconds left at the current speed; none unless receiving at 1 B/s or more.
    [[nodiscard]] std::optional<std::chrono::seconds> eta() const;
};

// One running upload of one share.
struct UploadState {
    QString id;
    qint64 size = 0;
    qint64 sent = 0;
    qint64 wireBytes = 0;
    qint64 savedBytes = 0;
};

} // namespace tazu
