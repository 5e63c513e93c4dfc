#pragma once

#include "protocol/user_public.h"

#include <QCoroTask>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <optional>

namespace tazu {

class ChatsModel;
class Providers;

// Creates the direct chat with `user` on the server and gives its id. While
// it runs `busy` holds true, and false again however it ends. A refusal
// shows the server's message over `place` (while it is there) and gives
// none; any other error passes on.
QCoro::Task<std::optional<qint64>> createDirectChat(ChatsModel &chats, QPointer<QWidget> place, UserPublic user,
                                                    std::function<void(bool)> busy);

// The user's avatar gallery over the window of `context`; for the own
// profile with "Сменить", which picks a new avatar.
void showProfileGallery(QWidget &context, Providers &providers, const UserPublic &user, bool isMe);

} // namespace tazu
