/*
 * Changes or removes the profile's avatar and cover, from the choice sheet through picking,
 * checking and preparing a file to the upload and a closing setPictures call. The client's shared
 * PictureBusy carries the label and progress of the running change. Steps throw to give up, and
 * the two public coroutines turn standard exceptions into a message there, while a user who backs
 * out ends the flow silently. Because setPictures comes last, a failure before it leaves the
 * profile's pictures unchanged.
 */
#include "app/ui/nav/change_picture.h"

#include "app/media/avatar_upload.h"
#include "app/media/image_tools.h"
#include "app/media/media_service.h"
#include "app/state/picture_busy.h"
#include "app/state/tazu_client.h"
#include "app/ui/nav/avatar_crop.h"
#include "app/ui/nav/providers.h"
#include "app/ui/widgets/pictures/picture_sheet.h"
#include "protocol/api_error.h"
#include "protocol/j.h"

#include <QPointer>
#include <QWidget>

namespace tazu {

namespace {

const QString kAvatarLabel = QStringLiteral("avatar");
const QString kCoverLabel = QStringLiteral("cover");

const QString kAvatarTitle = QStringLiteral("Фото профиля");
const QString kAvatarPick = QStringLiteral("Выбрать фото, GIF или видео");
const QString kAvatarRemove = QStringLiteral("Убрать фото");
const QString kAvatarDialog = QStringLiteral("Фото, GIF или видео. GIF и видео — до 16 МБ");
const QString kCoverTitle = QStringLiteral("Фон профиля");
const QString kCoverPick = QStringLiteral("Выбрать картинку, GIF или видео");
const QString kCoverRemove = QStringLiteral("Убрать фон");
const QString kCoverDialog = QStringLiteral("Фон профиля. GIF и видео — до 16 МБ");

const QString kNotPicture = QStringLiteral("Это не картинка и не видео");
const QString kAvatarTooLarge = QStringLiteral("GIF или видео для аватарки — до 16 МБ");
const QString kCoverTooLarge = QStringLiteral("GIF или видео для фона — до 16 МБ");
const QString kNoFrame = QStringLiteral("Видео не открылось — выберите другое");
const QString kAvatarFailed = QStringLiteral("Аватарка не сменилась: ");
const QString kCoverFailed = QStringLiteral("Фон не сменился: ");

// A refusal of the action itself: its text goes to PictureBusy as it stands.
class Refusal final : public TazuError {
public:
    using TazuError::TazuError;
};

Json idOrNull(const std::optional<QString> &id) {
    return id ? Json(id->toStdString()) : Json();
}

// "pick" at once when there is nothing to remove; else the sheet's answer.
QCoro::Task<std::optional<PictureChoice>> choose(QWidget &context, bool hasPicture, QString title, QString pick,
                                                 QString remove) {
    // An empty result from here on means that the sheet was left without an answer.
    if (!hasPicture) {
        co_return PictureChoice::pick;
    }
    auto asking = askPictureChoice(context, std::move(title), std::move(pick), std::move(remove));
    co_return co_await std::move(asking);
}

// Runs one change and leaves PictureBusy idle in every outcome once it started.
void failWith(PictureBusy &busy, const QString &prefix) {
    // Call it only from inside a catch block: the bare throw raises the current exception again to
    // sort it by type, and with none it would end the program. The specific types stand before
    // std::exception, which would otherwise take them and add the prefix to texts that are
    // complete already. What is not a std::exception passes on to the caller.
    try {
        throw;
    } catch (const Refusal &refusal) {
        busy.fail(refusal.message());
    } catch (const ApiError &error) {
        busy.fail(error.message());
    } catch (const std::exception &error) {
        busy.fail(prefix + QString::fromUtf8(error.what()));
    }
}

// Holds its arguments by reference across several awaits. The hooks live in the frame of
// changeAvatar, which waits for this coroutine; the providers have to outlast the whole change.
QCoro::Task<void> pickAvatar(QWidget &context, Providers &providers, PictureHooks &hooks) {
    PictureBusy &busy = providers.client().pictureBusy();
    // The crop page needs a living widget to open over, and this one may go while the picker or
    // the reading is awaited.
    QPointer<QWidget> place(&context);
    auto picking = hooks.picker(context, kAvatarDialog);
    const std::optional<QString> path = co_await std::move(picking);
    if (!path) {
        co_return;
    }
    const PickedPicture picked = co_await readPickedPicture(*path);
    if (!picked.kind) {
        throw Refusal(kNotPicture);
    }
    if (picked.tooLarge()) {
        throw Refusal(kAvatarTooLarge);
    }
    // An image gives only a cropped still. Any other kind gives a still made by motionStill and,
    // beside it, the picked bytes unchanged as the animated part.
    QByteArray still;
    std::optional<QByteArray> animated;
    if (picked.kind == PictureKind::image) {
        if (!place) {
            co_return;
        }
        auto cropping = cropAvatar(*place, picked.bytes);
        std::optional<QByteArray> cropped = co_await std::move(cropping);
        // Leaving the crop page ends the change before busy was started, so there is nothing to
        // reset.
        if (!cropped) {
            co_return;
        }
        still = std::move(*cropped);
    } else {
        // Started before the still is made, as from here on the user has no more steps to answer.
        busy.start(kAvatarLabel);
        auto making = motionStill(providers.mpv(), picked, hooks.timings);
        std::optional<QByteArray> made = co_await std::move(making);
        if (!made) {
            throw Refusal(kNoFrame);
        }
        still = std::move(*made);
        animated = picked.bytes;
    }
    // An image arrives here without a start, the other kinds with one, so comparing the label
    // keeps it to one start per change.
    if (busy.label() != kAvatarLabel) {
        busy.start(kAvatarLabel);
    }
    busy.setProgress(0);
    const auto progress = [&busy](double p) { busy.setProgress(p); };
    auto uploading = uploadAvatarParts(providers.client().media(), std::move(still), std::move(animated), progress);
    const AvatarIds ids = co_await std::move(uploading);
    Json pictures = Json::object();
    pictures["avatar"] = ids.avatar.toStdString();
    // A still avatar sends null here, the value that removal sends too, so the key is present in
    // every change.
    pictures["avatarAnim"] = idOrNull(ids.avatarAnim);
    co_await providers.client().setPictures(std::move(pictures));
    busy.finish();
}

QCoro::Task<void> pickCover(QWidget &context, Providers &providers, PictureHooks &hooks) {
    PictureBusy &busy = providers.client().pictureBusy();
    auto picking = hooks.picker(context, kCoverDialog);
    const std::optional<QString> path = co_await std::move(picking);
    if (!path) {
        co_return;
    }
    // Started before the file is read, unlike for an avatar: a cover has no crop page the user
    // could still leave.
    busy.start(kCoverLabel);
    const PickedPicture picked = co_await readPickedPicture(*path);
    if (!picked.kind) {
        throw Refusal(kNotPicture);
    }
    if (picked.tooLarge()) {
        throw Refusal(kCoverTooLarge);
    }
    QByteArray data = picked.bytes;
    // Only images are prepared; a GIF or video is uploaded just as it was picked.
    if (picked.kind == PictureKind::image) {
        auto preparing = ImageTools::preparePhoto(std::move(data));
        const PreparedPhoto photo = co_await std::move(preparing);
        data = photo.bytes;
    }
    busy.setProgress(0);
    // The callback refers to busy, which belongs to the client, so it stays valid without the
    // widget that began the change.
    MediaService::OnProgress progress = [&busy](double p) { busy.setProgress(p); };
    auto uploading = providers.client().media().uploadPublic(std::move(data), progress);
    const QString id = co_await std::move(uploading);
    Json pictures = Json::object();
    pictures["cover"] = id.toStdString();
    co_await providers.client().setPictures(std::move(pictures));
    busy.finish();
}

// The caller passes a null for each key to clear. If setPictures throws, finish() is skipped and
// failWith in the caller ends the busy state instead.
QCoro::Task<void> removePictures(Providers &providers, QString label, Json pictures) {
    PictureBusy &busy = providers.client().pictureBusy();
    busy.start(label);
    co_await providers.client().setPictures(std::move(pictures));
    busy.finish();
}

} // namespace

QCoro::Task<void> changeAvatar(QWidget &context, Providers &providers, PictureHooks hooks) {
    PictureBusy &busy = providers.client().pictureBusy();
    try {
        const std::optional<MeDto> &me = providers.client().me();
        // Either id is enough to offer removal. While the account's data is not there, this is
        // false and the change goes directly to picking.
        const bool has = me && (me->user.avatar || me->user.avatarAnim);
        auto choosing = choose(context, has, kAvatarTitle, kAvatarPick, kAvatarRemove);
        const std::optional<PictureChoice> choice = co_await std::move(choosing);
        // An empty choice matches neither branch, so leaving the sheet changes nothing and starts
        // nothing.
        if (choice == PictureChoice::remove) {
            Json pictures = Json::object();
            // Both keys are cleared in one call, so neither half of an animated avatar stays
            // behind.
            pictures["avatar"] = Json();
            pictures["avatarAnim"] = Json();
            co_await removePictures(providers, kAvatarLabel, std::move(pictures));
        } else if (choice == PictureChoice::pick) {
            co_await pickAvatar(context, providers, hooks);
        }
    } catch (...) {
        failWith(busy, kAvatarFailed);
    }
}

// Follows the course of changeAvatar with a single key, and also takes the hooks by value to keep
// them alive for pickCover.
QCoro::Task<void> changeCover(QWidget &context, Providers &providers, PictureHooks hooks) {
    PictureBusy &busy = providers.client().pictureBusy();
    try {
        const std::optional<MeDto> &me = providers.client().me();
        const bool has = me && me->user.cover;
        auto choosing = choose(context, has, kCoverTitle, kCoverPick, kCoverRemove);
        const std::optional<PictureChoice> choice = co_await std::move(choosing);
        if (choice == PictureChoice::remove) {
            Json pictures = Json::object();
            pictures["cover"] = Json();
            co_await removePictures(providers, kCoverLabel, std::move(pictures));
        } else if (choice == PictureChoice::pick) {
            co_await pickCover(context, providers, hooks);
        }
    } catch (...) {
        failWith(busy, kCoverFailed);
    }
}

} // namespace tazu
