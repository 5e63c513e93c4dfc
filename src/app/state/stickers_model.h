#pragma once

#include "app/state/sticker.h"
#include "app/state/user_blob.h"

#include <QCoroTask>
#include <QList>
#include <QObject>

#include <functional>
#include <optional>

namespace tazu {

class AccountContext;
class FrameRouter;
class MediaService;
class VaultModel;

// The user's personal stickers, kept on the server in the sealed user blob
// "stickers" so that they follow the user to every device.
class StickersModel final : public QObject {
    Q_OBJECT

public:
    static constexpr qsizetype maxItems = 500;

    StickersModel(AccountContext &account, VaultModel &vault, MediaService &media);

    // Most recently used or added first.
    [[nodiscard]] const QList<Sticker> &items() const { return _items; }
    // Set after the first load attempt, successful or not.
    [[nodiscard]] bool loaded() const { return _loaded; }
    // Whether a sticker is that media or was copied from it.
    [[nodiscard]] bool has(const QString &mediaId) const;

    // Uploads a 512×512 PNG and puts it first.
    QCoro::Task<Sticker> create(QByteArray png);
    // Copies a sticker seen in a chat, uploaded again as the user's own;
    // none when the user already has it.
    QCoro::Task<std::optional<Sticker>> addFromMessage(MediaRef media);
    // Moves a sent sticker to the front; never fails.
    QCoro::Task<void> used(QString mediaId);
    // Removes the stickers of that media (not those copied from it).
    QCoro::Task<void> remove(QString mediaId);

    // Loads again whenever another device stored the document.
    void routeFrames(FrameRouter &router);
    // Never fails: a failure is printed and the previous list stays.
    QCoro::Task<void> load();
    void clear();

signals:
    void changed();

private:
    // From a copy of the list to the list to store.
    using Change = std::function<QList<Sticker>(QList<Sticker> items)>;

    QCoro::Task<void> _save(Change change);
    QCoro::Task<void> _putFirst(Sticker sticker);
    // Replaces the list from a fetched document; a bad sticker is a FormatError.
    void _apply(const std::optional<Json> &document);

    AccountContext &_account;
    MediaService &_media;
    UserBlob _blob;
    QList<Sticker> _items;
    bool _loaded = false;
};

} // namespace tazu
