/*
 * Keeps the user's sticker list in memory and in step with a server-side user blob. Each edit is
 * written as a function from list to list and goes through _save(), which hands UserBlob a way to
 * build the document and a way to take in a fetched one. Adding a sticker uploads the image first
 * and only then edits the list. An account change during the upload is noticed by comparing the
 * account's generation before and after.
 */
#include "app/state/stickers_model.h"

#include "app/account/account_context.h"
#include "app/media/media_service.h"
#include "protocol/json_write.h"
#include "util/detached.h"
#include "util/error.h"

#include <QDateTime>
#include <QPointer>

#include <algorithm>

namespace tazu {

namespace {

const QString kStickersReset = QStringLiteral("сброс");
const QString kStickersConflict = QStringLiteral("Не удалось сохранить стикеры: их постоянно меняет другое устройство");

constexpr qint64 kStickerSide = 512;

qsizetype indexOf(const QList<Sticker> &items, const QString &mediaId) {
    const auto it =
        std::find_if(items.begin(), items.end(), [&](const Sticker &s) { return s.media.id == mediaId; });
    return it == items.end() ? -1 : it - items.begin();
}

} // namespace

StickersModel::StickersModel(AccountContext &account, VaultModel &vault, MediaService &media)
    : _account(account), _media(media), _blob(account, vault, QStringLiteral("stickers"), kStickersConflict) {}

bool StickersModel::has(const QString &mediaId) const {
    // A sticker with no `from` holds an empty optional, which never equals an id.
    return std::any_of(_items.begin(), _items.end(),
                       [&](const Sticker &s) { return s.media.id == mediaId || s.from == mediaId; });
}

QCoro::Task<Sticker> StickersModel::create(QByteArray png) {
    const qint64 scope = _account.generation();
    // Tasks are made outside the co_await: GCC 12 mishandles temporaries inside it.
    QCoro::Task<MediaRef> upload =
        _media.uploadShared(std::move(png), QStringLiteral("image/png"), kStickerSide, kStickerSide);
    const MediaRef media = co_await std::move(upload);
    // An upload that outlived its account must not land in the next one's list.
    if (_account.generation() != scope) {
        throw StateError(kStickersReset);
    }
    const Sticker sticker{media, QDateTime::currentMSecsSinceEpoch(), std::nullopt};
    co_await _putFirst(sticker);
    co_return sticker;
}

QCoro::Task<std::optional<Sticker>> StickersModel::addFromMessage(MediaRef media) {
    if (has(media.id)) {
        co_return std::nullopt;
    }
    // Taken before the first await, so the one check after the upload covers the download as well.
    const qint64 scope = _account.generation();
    QCoro::Task<QByteArray> fetch = _media.fetch(media);
    const QByteArray bytes = co_await std::move(fetch);
    QCoro::Task<MediaRef> upload = _media.uploadShared(bytes, media.mime, media.w, media.h);
    const MediaRef copy = co_await std::move(upload);
    if (_account.generation() != scope) {
        throw StateError(kStickersReset);
    }
    // Remembering the source id lets has() recognise the chat's original, since the copy is a
    // separate upload.
    const Sticker sticker{copy, QDateTime::currentMSecsSinceEpoch(), media.id};
    co_await _putFirst(sticker);
    co_return sticker;
}

QCoro::Task<void> StickersModel::used(QString mediaId) {
    // Covers both -1 (not in the list) and 0 (already first), neither of which needs a save.
    if (indexOf(_items, mediaId) <= 0) {
        co_return;
    }
    // The position is looked up again in the list handed in, which may differ from the one checked
    // above. With A, B, C and C used, the result is C, A, B. The id is captured by value because
    // the change runs later, possibly more than once.
    Change change = [mediaId](QList<Sticker> items) {
        const qsizetype at = indexOf(items, mediaId);
        if (at > 0) {
            items.move(at, 0);
        }
        return items;
    };
    try {
        co_await _save(std::move(change));
    } catch (...) {
        // Only the order of the panel is at stake; the sticker went out.
    }
}

QCoro::Task<void> StickersModel::remove(QString mediaId) {
    // An id that is not in the list leaves it as it was, but the document is still saved.
    Change change = [mediaId](QList<Sticker> items) {
        items.removeIf([&](const Sticker &s) { return s.media.id == mediaId; });
        return items;
    };
    co_await _save(std::move(change));
}

QCoro::Task<void> StickersModel::_putFirst(Sticker sticker) {
    // Re-applied after a conflict: a copy of the same attachment that got in
    // meanwhile (another device, or a second tap here) is replaced, not doubled.
    Change change = [sticker](QList<Sticker> items) {
        // The test on sticker.from matters: two empty optionals compare equal, so without it
        // adding a created sticker would remove every other created one.
        items.removeIf([&](const Sticker &s) {
            return s.media.id == sticker.media.id || (sticker.from && s.from == sticker.from);
        });
        items.prepend(sticker);
        return items;
    };
    co_await _save(std::move(change));
}

QCoro::Task<void> StickersModel::_save(Change change) {
    // Both are built outside the co_await: GCC 12 destroys temporaries of a
    // co_await expression twice.
    UserBlob::Prepare prepare = [this, change] {
        // Reads _items at the time of the call, so a repeated attempt starts from whatever list
        // _apply() has put there since.
        QList<Sticker> items = change(_items);
        // At 500 stickers a new one in front pushes the last one off the end.
        items = items.first(std::min(items.size(), maxItems));
        const Json document{{"v", 1}, {"items", jsonList(items)}};
        // The edited list reaches _items only when UserBlob runs this callback; until then the
        // panel keeps showing the old one.
        return UserBlob::Attempt{document, [this, items] {
                                     _items = items;
                                     emit changed();
                                 }};
    };
    UserBlob::Apply apply = [this](const std::optional<Json> &document) { _apply(document); };
    co_await _blob.save(std::move(prepare), std::move(apply));
}

void StickersModel::_apply(const std::optional<Json> &document) {
    const Json *list = document ? jsonField(*document, "items") : nullptr;
    // Filled apart from _items, so a sticker that throws leaves the current list whole. No
    // document, or `items` that is not an array, gives an empty list; entries that are not objects
    // are skipped.
    QList<Sticker> items;
    if (list && list->is_array()) {
        for (const Json &item : *list) {
            if (item.is_object()) {
                items.append(Sticker::fromJson(item));
            }
        }
    }
    _items = items;
}

void StickersModel::routeFrames(FrameRouter &router) {
    _blob.routeChanges(router, [this] { return load(); });
}

QCoro::Task<void> StickersModel::load() {
    UserBlob::Apply apply = [this](const std::optional<Json> &document) { _apply(document); };
    // _apply() emits nothing itself, so listeners hear of the loaded list from here.
    if (co_await _blob.load(QPointer<QObject>(this), apply, QStringLiteral("мои стикеры"))) {
        _loaded = true;
        emit changed();
    }
}

void StickersModel::clear() {
    _blob.reset();
    _items.clear();
    // An empty list after clear() thus reads as not loaded yet rather than as a user without
    // stickers.
    _loaded = false;
    emit changed();
}

} // namespace tazu
