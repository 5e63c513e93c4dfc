#pragma once

#include "app/ui/widgets/profile/mini_profile.h"

#include <QCoroTask>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <optional>

namespace tazu {

class ChatsModel;
class Providers;
struct UserPublic;

// The id of the direct chat with `user`, made on the server first when there
// is none. While it is made `busy` holds true, and false again however it
// ends. A refusal shows the server's message over `place` (while it is
// there) and gives none; any other error passes on.
QCoro::Task<std::optional<qint64>> directChatWith(ChatsModel &chats, QPointer<QWidget> place, UserPublic user,
                                                  std::function<void(bool)> busy);

// Where a person's card leads from `context`'s window: the profile and the
// direct chat as pages of its navigation, none without one; the avatar
// gallery; the popup in a two-pane window.
[[nodiscard]] PersonRoutes personRoutes(QWidget &context, Providers &providers);

} // namespace tazu
