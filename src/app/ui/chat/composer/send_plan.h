#pragma once

#include "app/media/media_service.h"
#include "app/media/video_compression.h"
#include "app/state/chats_model.h"
#include "app/ui/chat/composer/incoming_file.h"

#include <QByteArray>
#include <QCoroTask>
#include <QHash>
#include <QList>
#include <QString>

#include <functional>
#include <optional>

namespace tazu {

// Nothing larger is uploaded; the send dialog holds such items back.
inline constexpr qint64 kSendLimit = MediaService::maxUpload;
// Photos and videos in a row go together in albums of at most this many.
inline constexpr int kAlbumSize = 10;

// One item to send, after classification.
struct Outgoing final {
    std::optional<QString> path;
    // "photo", "video" or "file": it becomes the message kind.
    QString kind;
    // The content to send; empty for a file that was too large to load.
    QByteArray bytes;
    // The content's length, also when it was not loaded.
    qint64 size = 0;
    QString mime;
    QString name;
    std::optional<int> width;
    std::optional<int> height;
    std::optional<QByteArray> thumb;
};

// What a confirmed send dialog answers: the caption as typed and the
// prepared videos by item index.
struct SendAnswer final {
    QString caption;
    QHash<int, PreparedVideo> videos;
};

// One call of ChatsModel::sendMedia.
struct MediaSendCall final {
    QByteArray bytes;
    QString mime;
    QString kind;
    ChatsModel::MediaSend options;
};

// Every file as an item to send, in order: pictures in media mode are
// prepared as photos one after another, and any that fails goes as a file.
[[nodiscard]] QCoro::Task<QList<Outgoing>> classify(QList<IncomingFile> files, bool media, bool highQuality);
// The name of a prepared photo: the extension swapped for ".gif" or ".jpg".
[[nodiscard]] QString photoName(const QString &name, const QString &mime);
// The album id per item index: runs of 2 to 10 photos and videos share one.
[[nodiscard]] QHash<int, QString> albumPlan(const QList<Outgoing> &items, const std::function<QString()> &newId);
// What goes to sendMedia for each item, in order; caption and reply ride on
// the first item only.
[[nodiscard]] QList<MediaSendCall> sendCalls(const QList<Outgoing> &items, const SendAnswer &answer,
                                             const QHash<int, QString> &albums, std::optional<qint64> replyTo);

} // namespace tazu
