#pragma once

#include "app/state/chat_folder.h"
#include "app/state/user_blob.h"

#include <QCoroTask>
#include <QList>
#include <QObject>

#include <functional>
#include <optional>

namespace tazu {

class AccountContext;
class FrameRouter;
class VaultModel;
struct ChatDto;

// The user's pinned chats and chat folders, kept on the server in the
// sealed user blob "chats" so that they follow the user to every device.
class ChatFoldersModel final : public QObject {
    Q_OBJECT

public:
    static constexpr qsizetype maxPinned = 10;
    static constexpr qsizetype maxFolders = 12;

    ChatFoldersModel(AccountContext &account, VaultModel &vault);

    // Most recently pinned first.
    [[nodiscard]] const QList<qint64> &pinned() const { return _pinned; }
    // In the user's order.
    [[nodiscard]] const QList<ChatFolder> &folders() const { return _folders; }
    [[nodiscard]] bool isPinned(qint64 chatId) const { return _pinned.contains(chatId); }
    [[nodiscard]] std::optional<ChatFolder> folder(const QString &id) const;
    // The pinned chats of `chats` in pin order, then the others in their order.
    [[nodiscard]] QList<ChatDto> ordered(const QList<ChatDto> &chats) const;
    // The current time in microseconds, in base 36; never the same twice in a run.
    [[nodiscard]] static QString newFolderId();

    // Each change is one save; the 400 refusals come before any request.
    QCoro::Task<void> togglePin(qint64 chatId);
    QCoro::Task<void> saveFolder(ChatFolder folder);
    QCoro::Task<void> deleteFolder(QString id);
    QCoro::Task<void> moveFolder(QString id, qsizetype index);
    QCoro::Task<void> toggleInFolder(QString folderId, qint64 chatId);

    // Loads again whenever another device stored the document.
    void routeFrames(FrameRouter &router);
    // Never fails: a failure is printed and the previous lists stay.
    QCoro::Task<void> load();
    void clear();

signals:
    void changed();

private:
    // Edits copies of the pins and folders in place.
    using Change = std::function<void(QList<qint64> &pinned, QList<ChatFolder> &folders)>;

    QCoro::Task<void> _save(Change change);
    // Replaces the lists from a fetched document; a malformed one is a FormatError.
    void _apply(const std::optional<Json> &document);

    UserBlob _blob;
    QList<qint64> _pinned;
    QList<ChatFolder> _folders;
};

} // namespace tazu
