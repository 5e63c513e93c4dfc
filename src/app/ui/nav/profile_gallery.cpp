/*
 * Opens the avatar gallery over a window and supplies its history loader and, for the own profile,
 * the action that changes the avatar. The openers and loaders made here keep a reference to
 * Providers, which must outlive them.
 */
#include "app/ui/nav/profile_gallery.h"

#include "app/state/account_services.h"
#include "app/state/avatar_history.h"
#include "app/ui/nav/change_picture.h"
#include "app/ui/nav/providers.h"
#include "util/detached.h"

#include <QPointer>
#include <QWidget>

#include <functional>

namespace tazu {

namespace {

const QString kActionsWhat = QStringLiteral("аватарки");

} // namespace

void showProfileGallery(QWidget &context, Providers &providers, const UserPublic &user, bool isMe) {
    // The window, not `context`, carries the gallery and the later change, so both can go on after
    // a short-lived `context` closes.
    QWidget &window = *context.window();
    // Stays empty for other people's profiles.
    std::function<void()> change;
    if (isMe) {
        change = [place = QPointer<QWidget>(&window), providers = &providers] {
            if (place) {
                startDetached(changeAvatar(*place, *providers), kActionsWhat);
            }
        };
    }
    startDetached(showAvatarGallery(window, providers, user, avatarHistoryOf(providers, user.id), std::move(change)),
                  kActionsWhat);
}

GalleryOpener profileGallery(Providers &providers) {
    return [&providers](QWidget &context, const UserPublic &user, bool isMe) {
        showProfileGallery(context, providers, user, isMe);
    };
}

AvatarShotsLoader avatarHistoryOf(Providers &providers, qint64 userId) {
    // The services are looked up on each call, not when the loader is made.
    return [&providers, userId] { return providers.services().avatars().load(userId); };
}

} // namespace tazu
