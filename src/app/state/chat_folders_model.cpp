/*
 * Keeps the pins and folders in memory and turns each edit into a rewrite of one whole document
 * held by a UserBlob. An editing method only describes its edit as a function; _save runs it on
 * copies of the lists and passes the blob a document together with a callback that publishes the
 * copies. Fetched documents take the other way in, through _apply. New pins and new folders are
 * checked against the limits before the edit, and both lists are cut to size again when the
 * document is built.
 */
#include "app/state/chat_folders_model.h"

#include "protocol/api_error.h"
#include "protocol/chat_dto.h"
#include "protocol/json_write.h"
#include "util/detached.h"

#include <QPointer>
#include <QSet>

#include <algorithm>
#include <chrono>

namespace tazu {

namespace {

const QString kTooManyPins = QStringLiteral("Закрепить можно до 10 чатов — сначала открепите какой-нибудь");
const QString kTooManyFolders = QStringLiteral("Папок может быть до 12");
const QString kConflict = QStringLiteral("Не удалось сохранить: папки постоянно меняет другое устройство");
const QString kBadList = QStringLiteral("поле %1: ожидался список");

constexpr int kIdBase = 36;

qsizetype indexOf(const QList<ChatFolder> &folders, const QString &id) {
    const auto it = std::find_if(folders.begin(), folders.end(), [&](const ChatFolder &f) { return f.id() == id; });
    return it == folders.end() ? -1 : it - folders.begin();
}

ApiError badRequest(const QString &message) {
    return ApiError(400, QStringLiteral("bad_request"), message);
}

// The list at `key`: none when absent; a value that is not a list is refused.
const Json *listAt(const Json &document, const char *key) {
    const Json *value = jsonField(document, key);
    if (value && !value->is_array()) {
        throw FormatError(kBadList.arg(QLatin1String(key)));
    }
    return value;
}

} // namespace

ChatFoldersModel::ChatFoldersModel(AccountContext &account, VaultModel &vault)
    : _blob(account, vault, QStringLiteral("chats"), kConflict) {}

std::optional<ChatFolder> ChatFoldersModel::folder(const QString &id) const {
    const qsizetype at = indexOf(_folders, id);
    return at < 0 ? std::nullopt : std::optional<ChatFolder>(_folders[at]);
}

QList<ChatDto> ChatFoldersModel::ordered(const QList<ChatDto> &chats) const {
    if (_pinned.isEmpty()) {
        return chats;
    }
    QList<ChatDto> out;
    out.reserve(chats.size());
    // Another device may have stored a pin twice; the chat still shows once.
    QSet<qint64> placed;
    // With pins 7, 3, 9 and chats 1, 3, 7 the result is 7, 3, 1: a pin whose chat is not in the
    // list is passed over.
    for (const qint64 id : _pinned) {
        const auto it = std::find_if(chats.begin(), chats.end(), [id](const ChatDto &c) { return c.id == id; });
        if (it != chats.end() && !placed.contains(id)) {
            placed.insert(id);
            out.append(*it);
        }
    }
    for (const ChatDto &chat : chats) {
        if (!_pinned.contains(chat.id)) {
            out.append(chat);
        }
    }
    return out;
}

QString ChatFoldersModel::newFolderId() {
    // Preset folders are made in one go: within the same microsecond the
    // next id still comes out different.
    static qint64 last = 0;
    const auto now = std::chrono::system_clock::now().time_since_epoch();
    // The previous id plus one wins when the clock has not moved on or has gone back: after 1000,
    // a reading of 1000 or 990 gives 1001.
    last = std::max(last + 1, qint64(std::chrono::duration_cast<std::chrono::microseconds>(now).count()));
    return QString::number(last, kIdBase);
}

QCoro::Task<void> ChatFoldersModel::togglePin(qint64 chatId) {
    // Unpinning must stay possible with a full list, so the limit is checked only for a chat not
    // yet pinned.
    if (!isPinned(chatId) && _pinned.size() >= maxPinned) {
        throw badRequest(kTooManyPins);
    }
    // Whether this pins or unpins is settled when the function runs, by the list it is then given.
    Change change = [chatId](QList<qint64> &pinned, QList<ChatFolder> &) {
        if (pinned.removeAll(chatId) == 0) {
            pinned.prepend(chatId);
        }
    };
    co_await _save(std::move(change));
}

QCoro::Task<void> ChatFoldersModel::saveFolder(ChatFolder folder) {
    // Only an unknown id counts as new; a known folder can be saved at the limit and keeps its
    // place.
    if (indexOf(_folders, folder.id()) < 0 && _folders.size() >= maxFolders) {
        throw badRequest(kTooManyFolders);
    }
    Change change = [folder](QList<qint64> &, QList<ChatFolder> &folders) {
        const qsizetype at = indexOf(folders, folder.id());
        if (at < 0) {
            folders.append(folder);
        } else {
            folders[at] = folder;
        }
    };
    co_await _save(std::move(change));
}

QCoro::Task<void> ChatFoldersModel::deleteFolder(QString id) {
    Change change = [id](QList<qint64> &, QList<ChatFolder> &folders) {
        folders.removeIf([&](const ChatFolder &f) { return f.id() == id; });
    };
    co_await _save(std::move(change));
}

QCoro::Task<void> ChatFoldersModel::moveFolder(QString id, qsizetype index) {
    Change change = [id, index](QList<qint64> &, QList<ChatFolder> &folders) {
        const qsizetype at = indexOf(folders, id);
        if (at < 0) {
            return;
        }
        const ChatFolder moved = folders.takeAt(at);
        // The index counts places after the removal: moving A to 2 in A, B, C inserts into B, C
        // and gives B, C, A. Clamping to the shortened size makes any larger index mean the end.
        folders.insert(std::clamp<qsizetype>(index, 0, folders.size()), moved);
    };
    co_await _save(std::move(change));
}

QCoro::Task<void> ChatFoldersModel::toggleInFolder(QString folderId, qint64 chatId) {
    Change change = [folderId, chatId](QList<qint64> &, QList<ChatFolder> &folders) {
        const qsizetype at = indexOf(folders, folderId);
        if (at < 0) {
            return;
        }
        QList<qint64> chats = folders[at].chats();
        if (chats.removeAll(chatId) == 0) {
            chats.append(chatId);
        }
        folders[at] = folders[at].copyWith(std::nullopt, chats);
    };
    co_await _save(std::move(change));
}

QCoro::Task<void> ChatFoldersModel::_save(Change change) {
    // Both are built outside the co_await: GCC 12 destroys temporaries of a
    // co_await expression twice.
    UserBlob::Prepare prepare = [this, change] {
        QList<qint64> pinned = _pinned;
        QList<ChatFolder> folders = _folders;
        change(pinned, folders);
        // The lists may have grown since togglePin checked them. New pins go to the front, so the
        // cut drops the oldest.
        pinned = pinned.first(std::min(pinned.size(), maxPinned));
        folders = folders.first(std::min(folders.size(), maxFolders));
        const Json document{{"v", 1}, {"pinned", jsonIntList(pinned)}, {"folders", jsonList(folders)}};
        // The members stay untouched until this callback runs; it holds its own copies, so what it
        // publishes is what the document says.
        return UserBlob::Attempt{document, [this, pinned, folders] {
                                     _pinned = pinned;
                                     _folders = folders;
                                     emit changed();
                                 }};
    };
    UserBlob::Apply apply = [this](const std::optional<Json> &document) { _apply(document); };
    co_await _blob.save(std::move(prepare), std::move(apply));
}

void ChatFoldersModel::_apply(const std::optional<Json> &document) {
    const Json empty = Json::object();
    // map refers to one of the two documents, which is why the empty one needs a name that lives
    // as long. A null or non-object document thus clears both lists.
    const Json &map = document && document->is_object() ? *document : empty;
    if (const Json *pinned = listAt(map, "pinned")) {
        _pinned = ChatFolder::idsOf(*pinned);
    } else {
        _pinned.clear();
    }
    // The folders change only once every one of them has been read.
    QList<ChatFolder> folders;
    if (const Json *list = listAt(map, "folders")) {
        for (const Json &item : *list) {
            // Items that are not objects are skipped, but an object with a malformed field throws
            // and leaves _folders as it was.
            if (item.is_object()) {
                folders.append(ChatFolder::fromJson(item));
            }
        }
    }
    _folders = folders;
}

void ChatFoldersModel::routeFrames(FrameRouter &router) {
    _blob.routeChanges(router, [this] { return load(); });
}

QCoro::Task<void> ChatFoldersModel::load() {
    UserBlob::Apply apply = [this](const std::optional<Json> &document) { _apply(document); };
    // Listeners are told only when the blob reports true; otherwise the task ends without a
    // signal.
    if (co_await _blob.load(QPointer<QObject>(this), apply, QStringLiteral("папки чатов"))) {
        emit changed();
    }
}

void ChatFoldersModel::clear() {
    _blob.reset();
    _pinned.clear();
    _folders.clear();
    emit changed();
}

} // namespace tazu
