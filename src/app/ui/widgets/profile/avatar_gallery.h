#pragma once

#include "app/state/avatar_history.h"
#include "protocol/user_public.h"

#include <QCoroTask>

#include <functional>

class QWidget;

namespace tazu {

class PictureSources;

// The history of one user's avatars, as the gallery's owner fetches it.
using AvatarShotsLoader = std::function<QCoro::Task<QList<AvatarShot>>()>;

// Loads the history and shows it over the whole window until closed: one
// picture per page, "i из n", and with `change` (the own profile only) a
// "Сменить" that closes the gallery and then runs it. A failure to load
// shows a snack bar instead.
QCoro::Task<void> showAvatarGallery(QWidget &context, PictureSources &sources, UserPublic user,
                                    AvatarShotsLoader load, std::function<void()> change);

} // namespace tazu
