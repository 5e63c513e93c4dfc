#pragma once

#include "protocol/user_public.h"

#include <QCoroTask>
#include <QList>
#include <QString>

#include <functional>
#include <optional>

class QWidget;

namespace tazu {

class Providers;
class TazuClient;

// One picture of a user's avatar history.
struct AvatarShot {
    std::optional<QString> avatar;
    std::optional<QString> avatarAnim;
};

// The user's avatar history in the server's order. Fails with a state
// error without a connection, a format error for a value that is no text;
// a text that is no media id reads as none, so the server never steers a
// picture's request to another path.
[[nodiscard]] QCoro::Task<QList<AvatarShot>> loadAvatarShots(TazuClient &client, qint64 userId);

// Loads the history and shows it over the whole window until closed: one
// picture per page, "i из n", and with `change` (the own profile only) a
// "Сменить" that closes the gallery and then runs it. A failure to load
// shows a snack bar instead.
QCoro::Task<void> showAvatarGallery(QWidget &context, Providers &providers, UserPublic user,
                                    std::function<void()> change);

} // namespace tazu
