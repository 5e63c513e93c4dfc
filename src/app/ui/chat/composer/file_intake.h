#pragma once

#include <QByteArray>
#include <QCoroTask>
#include <QList>
#include <QPointer>
#include <QString>
#include <QStringList>

#include <optional>

class QWidget;

namespace tazu {

class ChatsModel;
class Providers;
class SnackBarHost;
struct Outgoing;
struct SendAnswer;

// A file handed to a chat (dropped, pasted or picked). Small files carry
// their bytes; a file above kInMemoryLimit carries only its path and is
// never read into memory.
struct IncomingFile final {
    static constexpr qint64 kInMemoryLimit = 209'715'200;

    QString name;
    std::optional<QByteArray> bytes;
    std::optional<QString> path;
    qint64 size = 0;

    // Whether a file of that size may travel as bytes.
    [[nodiscard]] static bool fitsInMemory(qint64 size) { return size <= kInMemoryLimit; }
};

// The part of a path after its last "/" or "\".
[[nodiscard]] QString baseName(const QString &path);
// Reads the regular files at `paths` off the event loop, in order: a file
// within the limit whole, a larger one by path and size only. Anything that
// is not a regular file, or fails to read, is none; nothing ever waits on a
// FIFO or a device.
[[nodiscard]] QCoro::Task<QList<std::optional<IncomingFile>>> readIncoming(QStringList paths);

// Sends files already at hand (dropped or pasted) into the chat in media
// mode, with the reply going along; `page` is the calling page, and the
// files go on to the send dialog while `owner` lives.
QCoro::Task<void> sendFileBytes(QWidget &page, QObject &owner, Providers &providers, qint64 chatId,
                                QList<IncomingFile> files, std::optional<qint64> replyTo);

// The common flow: classification, the send dialog over `window`, albums
// and sending one by one. `window` or `owner` going away before the dialog
// ends it.
QCoro::Task<void> prepareAndSend(QPointer<QWidget> window, QPointer<QObject> owner, ChatsModel &chats,
                                 QPointer<SnackBarHost> snack, bool highQuality, qint64 chatId,
                                 QList<IncomingFile> files, bool media, std::optional<qint64> replyTo,
                                 QString initialCaption);

// Shows the send dialog over the page's window; none when it is not confirmed.
QCoro::Task<std::optional<SendAnswer>> confirmSend(QWidget &page, QList<Outgoing> items, QString initialCaption);

} // namespace tazu
