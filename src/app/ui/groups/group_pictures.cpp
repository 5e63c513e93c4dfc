/*
 * Takes a group's avatar or cover from the file picker to the media upload, as coroutines. Both
 * uploads share one picking step, then part ways: an avatar image is cropped by the user and a
 * moving avatar gets a still made from it, while a cover image is only prepared and other covers
 * go up as read. An empty result means the user backed out or the page went away; an unsuitable
 * file ends in `GroupPictureException`, which reaches the caller at its `co_await`.
 */
#include "app/ui/groups/group_pictures.h"

#include "app/media/avatar_upload.h"
#include "app/media/image_tools.h"
#include "app/media/media_service.h"
#include "app/state/tazu_client.h"
#include "app/ui/nav/avatar_crop.h"
#include "app/ui/nav/providers.h"

#include <QPointer>
#include <QWidget>

namespace tazu {

namespace {

const QString kAvatarDialog = QStringLiteral("Фото, GIF или видео. GIF и видео — до 16 МБ");
const QString kCoverDialog = QStringLiteral("Фон группы. GIF и видео — до 16 МБ");
const QString kNotPicture = QStringLiteral("Это не картинка и не видео");
const QString kTooLarge = QStringLiteral("GIF или видео — до 16 МБ");
const QString kNoFrame = QStringLiteral("Видео не открылось");

// The picked file, read and judged; none when nothing was picked.
QCoro::Task<std::optional<PickedPicture>> pickGroupPicture(QWidget &context, PictureHooks &hooks, QString title,
                                                           std::function<void()> beforeReading) {
    // `hooks` is a reference to the caller's own by-value parameter. It stays valid because the
    // caller is suspended on this task until it ends.
    auto picking = hooks.picker(context, std::move(title));
    const std::optional<QString> path = co_await std::move(picking);
    if (!path) {
        co_return std::nullopt;
    }
    // Runs once a file is chosen but before it is read, so cancelling the picker never triggers
    // it. An empty function is skipped.
    if (beforeReading) {
        beforeReading();
    }
    PickedPicture picked = co_await readPickedPicture(*path);
    // The kind is tested before the size, so an unrecognised file is reported as such however
    // large it is.
    if (!picked.kind) {
        throw GroupPictureException(kNotPicture);
    }
    if (picked.tooLarge()) {
        throw GroupPictureException(kTooLarge);
    }
    co_return picked;
}

} // namespace

QCoro::Task<std::optional<PictureChoice>> askGroupPicture(QWidget &context, QString pickLabel, QString removeLabel,
                                                          QString title) {
    auto asking = askPictureChoice(context, std::move(title), std::move(pickLabel), std::move(removeLabel));
    co_return co_await std::move(asking);
}

QCoro::Task<std::optional<GroupAvatarUpload>> uploadGroupAvatar(QWidget &context, Providers &providers,
                                                                 std::function<void()> onBusy,
                                                                 std::function<void(double)> onProgress,
                                                                 PictureHooks hooks) {
    // The widget may be destroyed while the coroutine is suspended. The pointer then turns null,
    // so it is tested after waiting and before `*place` is used.
    QPointer<QWidget> place(&context);
    // No busy callback is passed here, since an image still has the crop step ahead, where the
    // user may cancel.
    auto picking = pickGroupPicture(context, hooks, kAvatarDialog, {});
    std::optional<PickedPicture> picked = co_await std::move(picking);
    if (!picked || !place) {
        co_return std::nullopt;
    }
    QByteArray still;
    std::optional<QByteArray> animated;
    if (picked->kind == PictureKind::image) {
        auto cropping = cropAvatar(*place, picked->bytes);
        std::optional<QByteArray> cropped = co_await std::move(cropping);
        if (!cropped) {
            co_return std::nullopt;
        }
        still = std::move(*cropped);
    } else {
        // Making the still comes before the upload, so busy is announced already here. For GIF and
        // video `onBusy` is thus called a second time below and must bear being repeated.
        onBusy();
        auto making = motionStill(providers.mpv(), *picked, hooks.timings);
        std::optional<QByteArray> made = co_await std::move(making);
        if (!made) {
            throw GroupPictureException(kNoFrame);
        }
        still = std::move(*made);
        // The picked bytes go up unchanged beside the still; for a cropped image `animated` stays
        // empty.
        animated = picked->bytes;
    }
    // The page may have closed during the cropping or the making of the still; nothing is uploaded
    // then.
    if (!place) {
        co_return std::nullopt;
    }
    onBusy();
    onProgress(0);
    auto uploading = uploadAvatarParts(providers.client().media(), std::move(still), std::move(animated), onProgress);
    const AvatarIds ids = co_await std::move(uploading);
    co_return GroupAvatarUpload{ids.avatar, ids.avatarAnim};
}

QCoro::Task<std::optional<QString>> uploadGroupCover(QWidget &context, Providers &providers,
                                                     std::function<void()> onBusy,
                                                     std::function<void(double)> onProgress, PictureHooks hooks) {
    QPointer<QWidget> place(&context);
    // A cover has no crop step, so `onBusy` is handed on to run as soon as a file is chosen.
    auto picking = pickGroupPicture(context, hooks, kCoverDialog, onBusy);
    std::optional<PickedPicture> picked = co_await std::move(picking);
    if (!picked) {
        co_return std::nullopt;
    }
    QByteArray data = picked->bytes;
    if (picked->kind == PictureKind::image) {
        auto preparing = ImageTools::preparePhoto(std::move(data));
        const PreparedPhoto photo = co_await std::move(preparing);
        data = photo.bytes;
    }
    // One check is enough here, as the widget is not used after the picking; it only keeps a
    // closed page from starting an upload.
    if (!place) {
        co_return std::nullopt;
    }
    onProgress(0);
    MediaService::OnProgress progress = onProgress;
    auto uploading = providers.client().media().uploadPublic(std::move(data), progress);
    co_return co_await std::move(uploading);
}

} // namespace tazu
