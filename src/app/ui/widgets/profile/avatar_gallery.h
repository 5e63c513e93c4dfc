#pragma once

#include "protocol/user_public.h"

#include <QCoroTask>

#include <functional>

class QWidget;

namespace tazu {

class Providers;

// Loads the history and shows it over the whole window until closed: one
// picture per page, "i из n", and with `change` (the own profile only) a
// "Сменить" that closes the gallery and then runs it. A failure to load
// shows a snack bar instead.
QCoro::Task<void> showAvatarGallery(QWidget &context, Providers &providers, UserPublic user,
                                    std::function<void()> change);

} // namespace tazu
