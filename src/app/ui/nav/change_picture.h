#pragma once

#include "app/ui/widgets/pictures/picture_prep.h"

#include <QCoroTask>

class QWidget;

namespace tazu {

class Providers;

// The settings' actions on the signed-in user's avatar and cover: the
// sheet (when there is something to remove), the file dialog, the crop page
// for a photo avatar, the uploads and the profile change. They report only
// through the client's PictureBusy and never throw; cancelling leaves it
// untouched.
QCoro::Task<void> changeAvatar(QWidget &context, Providers &providers, PictureHooks hooks = desktopPictureHooks());
QCoro::Task<void> changeCover(QWidget &context, Providers &providers, PictureHooks hooks = desktopPictureHooks());

} // namespace tazu
