/*
 * Turns picked files into items to send, groups neighbouring photos and videos into albums, and
 * finally merges the items with the dialog's answer into the arguments for each send. The steps
 * are joined only by list position: album ids and prepared videos are both keyed by item index.
 * The list must therefore not be reordered or filtered between albumPlan, the dialog and
 * sendCalls.
 */
#include "app/ui/chat/composer/send_plan.h"

#include "app/data/media_format.h"
#include "app/media/image_tools.h"

namespace tazu {

namespace {

// Drops the extension, but never a name's leading dot.
QString stem(const QString &name) {
    const qsizetype dot = name.lastIndexOf(u'.');
    // Only the last extension goes: "a.tar.gz" gives "a.tar", while ".env" has its dot at 0 and
    // stays whole.
    return dot > 0 ? name.left(dot) : name;
}

// In media mode a loaded picture that is not HEIC is tried as a photo.
bool photoCandidate(const IncomingFile &file, bool media) {
    const QString mime = mimeForName(file.name);
    // The check on bytes is also what allows classify to dereference them for a candidate.
    return media && file.bytes && mime.startsWith(u"image/") && mime != u"image/heic";
}

Outgoing plainItem(const IncomingFile &file, bool media) {
    Outgoing item;
    item.path = file.path;
    item.mime = mimeForName(file.name);
    // A picture that reaches this point, such as HEIC or one that failed to prepare, becomes a
    // "file" and so also ends an album run.
    item.kind = media && item.mime.startsWith(u"video/") ? QStringLiteral("video") : QStringLiteral("file");
    item.bytes = file.bytes.value_or(QByteArray());
    // Loaded content is measured; otherwise the size reported with the file stands in, so an item
    // with empty bytes still shows its real length.
    item.size = file.bytes ? file.bytes->size() : file.size;
    item.name = file.name;
    return item;
}

Outgoing photoItem(const IncomingFile &file, const PreparedPhoto &photo) {
    Outgoing item;
    item.path = file.path;
    item.kind = QStringLiteral("photo");
    item.bytes = photo.bytes;
    item.size = photo.bytes.size();
    item.mime = photo.mime;
    // The name follows the type of the prepared bytes, which may differ from that of the source
    // file.
    item.name = photoName(file.name, photo.mime);
    item.width = photo.width;
    item.height = photo.height;
    item.thumb = photo.thumb;
    return item;
}

} // namespace

// The list is taken by value, so the references in the loop stay valid while the coroutine is
// suspended.
QCoro::Task<QList<Outgoing>> classify(QList<IncomingFile> files, bool media, bool highQuality) {
    QList<Outgoing> items;
    for (const IncomingFile &file : files) {
        if (photoCandidate(file, media)) {
            // Declared outside the try block so that a throw leaves it empty and the file falls
            // through to plainItem.
            std::optional<PreparedPhoto> photo;
            try {
                photo = co_await ImageTools::preparePhoto(*file.bytes, mimeForName(file.name), highQuality);
            } catch (const std::exception &) {
                // An unreadable picture goes as a plain file.
            }
            if (photo) {
                items.append(photoItem(file, *photo));
                continue;
            }
        }
        items.append(plainItem(file, media));
    }
    co_return items;
}

QString photoName(const QString &name, const QString &mime) {
    // Any type other than GIF gets ".jpg": "cat.png" prepared as image/jpeg becomes "cat.jpg".
    return stem(name) + (mime == u"image/gif" ? QStringLiteral(".gif") : QStringLiteral(".jpg"));
}

QHash<int, QString> albumPlan(const QList<Outgoing> &items, const std::function<QString()> &newId) {
    QHash<int, QString> plan;
    const auto isFile = [&](qsizetype i) { return items[i].kind == u"file"; };
    qsizetype i = 0;
    while (i < items.size()) {
        if (isFile(i)) {
            ++i;
            continue;
        }
        qsizetype end = i + 1;
        // The run stops at a file, at the end of the list or at the size cap. Thirteen photos give
        // runs 0 to 9 and 10 to 12, each with its own id; with eleven, the last one is alone and
        // gets none.
        while (end < items.size() && !isFile(end) && end - i < kAlbumSize) {
            ++end;
        }
        if (end - i >= 2) {
            const QString id = newId();
            for (qsizetype k = i; k < end; ++k) {
                plan.insert(static_cast<int>(k), id);
            }
        }
        // Continuing from the end of the run keeps runs from overlapping, so an index gets at most
        // one id.
        i = end;
    }
    return plan;
}

QList<MediaSendCall> sendCalls(const QList<Outgoing> &items, const SendAnswer &answer,
                               const QHash<int, QString> &albums, std::optional<qint64> replyTo) {
    QList<MediaSendCall> calls;
    for (int i = 0; i < items.size(); ++i) {
        const Outgoing &item = items[i];
        const auto prepared = answer.videos.constFind(i);
        // Only items with an entry in the answer take the prepared bytes, type and dimensions; the
        // rest go out as classified.
        const bool hasPrepared = prepared != answer.videos.cend();
        MediaSendCall call;
        call.kind = item.kind;
        call.bytes = hasPrepared ? prepared->bytes : item.bytes;
        call.mime = hasPrepared ? prepared->mime : item.mime;
        ChatsModel::MediaSend &options = call.options;
        // Compression changes the container, so "clip.mov" goes out as "clip.mp4"; a prepared but
        // uncompressed video keeps its name.
        options.name = hasPrepared && prepared->compressed ? stem(item.name) + QStringLiteral(".mp4") : item.name;
        if (hasPrepared) {
            options.width = prepared->info.width;
            options.height = prepared->info.height;
            options.duration = prepared->info.seconds;
            options.thumb = prepared->info.thumb ? prepared->info.thumb : item.thumb;
        } else {
            // Unknown dimensions leave the option's default untouched.
            if (item.width) {
                options.width = *item.width;
            }
            if (item.height) {
                options.height = *item.height;
            }
            options.thumb = item.thumb;
        }
        if (i == 0) {
            options.caption = answer.caption;
            options.replyTo = replyTo;
        }
        options.sourcePath = item.path;
        if (const auto album = albums.constFind(i); album != albums.cend()) {
            options.extra = Json::object({{"album", album->toStdString()}});
        }
        calls.append(std::move(call));
    }
    return calls;
}

} // namespace tazu
