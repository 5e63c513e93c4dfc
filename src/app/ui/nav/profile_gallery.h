#pragma once

#include "app/ui/widgets/profile/avatar_gallery.h"
#include "app/ui/widgets/profile/mini_profile_card.h"
#include "protocol/user_public.h"

class QWidget;

namespace tazu {

class Providers;

// The user's avatar gallery over the window of `context`; for the own
// profile with "Сменить", which picks a new avatar.
void showProfileGallery(QWidget &context, Providers &providers, const UserPublic &user, bool isMe);

// The same, for a person's card to open.
[[nodiscard]] GalleryOpener profileGallery(Providers &providers);

// `userId`'s avatar history from the current account's services.
[[nodiscard]] AvatarShotsLoader avatarHistoryOf(Providers &providers, qint64 userId);

} // namespace tazu
