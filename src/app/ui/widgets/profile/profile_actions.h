#pragma once

#include "protocol/user_public.h"

class QWidget;

namespace tazu {

class Providers;

// The user's avatar gallery over the window of `context`; for the own
// profile with "Сменить", which picks a new avatar.
void showProfileGallery(QWidget &context, Providers &providers, const UserPublic &user, bool isMe);

} // namespace tazu
