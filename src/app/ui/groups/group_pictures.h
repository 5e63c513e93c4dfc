#pragma once

#include "app/ui/widgets/pictures/picture_sheet.h"
#include "app/ui/widgets/pictures/picture_prep.h"
#include "util/error.h"

#include <QCoroTask>
#include <QString>

#include <functional>
#include <optional>

class QWidget;

namespace tazu {

class Providers;

// A group picture that cannot be used; its text is shown as it stands.
class GroupPictureException final : public TazuError {
public:
    using TazuError::TazuError;
};

struct GroupAvatarUpload {
    // The square JPEG still.
    QString avatar;
    // The GIF or video it was made from; none for a photo.
    std::optional<QString> avatarAnim;
};

// The sheet of a group picture: pick a new one or remove it; none when dismissed.
[[nodiscard]] QCoro::Task<std::optional<PictureChoice>> askGroupPicture(QWidget &context, QString pickLabel,
                                                                        QString removeLabel, QString title);

// Picks, prepares and uploads a group's avatar without saving it anywhere.
// None: cancelled, or `context` went meanwhile; nothing was uploaded then.
// `onBusy` marks the work as under way (once for a photo, after its crop;
// twice for a GIF or video: before its frame is taken and before the
// upload); `onProgress` gets 0, then the upload's fraction. Refusals throw
// GroupPictureException; server and connection errors pass through.
[[nodiscard]] QCoro::Task<std::optional<GroupAvatarUpload>>
uploadGroupAvatar(QWidget &context, Providers &providers, std::function<void()> onBusy,
                  std::function<void(double)> onProgress, PictureHooks hooks = desktopPictureHooks());

// The same for a group's cover: a photo is prepared, a GIF or video goes
// unchanged. Answers the media id.
[[nodiscard]] QCoro::Task<std::optional<QString>> uploadGroupCover(QWidget &context, Providers &providers,
                                                                   std::function<void()> onBusy,
                                                                   std::function<void(double)> onProgress,
                                                                   PictureHooks hooks = desktopPictureHooks());

} // namespace tazu
